/*
 * Stores the selected pane, which starts at general, and emits selectedPaneChanged only after the
 * new value is stored, so a slot that calls selectedPane() sees the new pane.
 */
#include "Settings/SettingsNavigationState.h"

namespace varnulo {

SettingsNavigationState::SettingsNavigationState(QObject* parent)
    : QObject(parent)
{
}

void SettingsNavigationState::setSelectedPane(SettingsPane pane)
{
    if (pane == m_selectedPane) {
        return;
    }
    m_selectedPane = pane;
    emit selectedPaneChanged();
}

} // namespace varnulo
