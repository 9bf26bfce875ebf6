#pragma once

#include "App/PermissionSummary.h"
#include "Settings/SettingsStyle.h"

#include <QWidget>

class QLabel;
class QLayout;
class QPushButton;

namespace varnulo {

class SettingsViewModel;

// The Permissions card of the General pane: the overall state, one row per permission with the
// button that fixes it, Check Permissions and Details.
class PermissionsCard final : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsCard(SettingsViewModel* viewModel, QWidget* parent = nullptr);

    // The overall state's label, symbol and colour (also the status card's chip).
    static QString permissionStatusLabel(const PermissionSummary& summary);
    static QString permissionSymbolName(const PermissionSummary& summary);
    static SettingsStyle::Tint permissionTint(const PermissionSummary& summary);
    // The card's title and message.
    static QString cardTitle(const PermissionSummary& summary);
    static QString cardMessage(const PermissionSummary& summary);
    static QString stateWord(PermissionStatusState state);

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* accessibilityButton() const { return m_accessibility.button; }
    QPushButton* automationButton() const { return m_automation.button; }
    QLabel* accessibilityText() const { return m_accessibility.text; }
    QLabel* automationText() const { return m_automation.text; }
    QPushButton* checkButton() const { return m_check; }
    QPushButton* detailsButton() const { return m_details; }

private:
    struct PermissionRow {
        QLabel* symbol = nullptr;
        QLabel* state = nullptr;
        QLabel* text = nullptr;
        QPushButton* button = nullptr;
        QString description;
    };

    QLayout* makeRow(PermissionRow& row, const QString& title, const QString& description, const QString& buttonText);
    void syncRow(PermissionRow& row, const PermissionStatus& status);
    void sync();

    SettingsViewModel* m_viewModel;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_statusLabel;
    QLabel* m_message;
    PermissionRow m_accessibility;
    PermissionRow m_automation;
    QPushButton* m_check;
    QPushButton* m_details;
};

} // namespace varnulo
