#pragma once

#include "App/SettingsPane.h"

#include <QObject>

namespace varnulo {

// The selected pane of one settings window, shared by its toolbar and its root view.
class SettingsNavigationState final : public QObject {
    Q_OBJECT
public:
    explicit SettingsNavigationState(QObject* parent = nullptr);

    SettingsPane selectedPane() const { return m_selectedPane; }
    // An equal value notifies nobody.
    void setSelectedPane(SettingsPane pane);

signals:
    void selectedPaneChanged();

private:
    SettingsPane m_selectedPane = SettingsPane::general;
};

} // namespace varnulo
