#pragma once

#include "App/PermissionSummary.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace varnulo {

class SettingsCard;

// The orange strip at the top of a desktop's detail; shown only while a permission is missing.
// Details runs the action it was given (the detail view opens the permission details sheet).
class PermissionBanner final : public QWidget {
    Q_OBJECT
public:
    explicit PermissionBanner(std::function<void()> detailsAction, QWidget* parent = nullptr);

    static bool isShown(const PermissionSummary& summary);
    static QString text(const PermissionSummary& summary);

    void setSummary(const PermissionSummary& summary);
    QLabel* textLabel() const { return m_text; }
    QPushButton* detailsButton() const { return m_details; }

private:
    std::function<void()> m_detailsAction;
    QLabel* m_text;
    QPushButton* m_details;
};

} // namespace varnulo
