#pragma once

#include "Configuration/DesktopConfiguration.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace varnulo {

class CustomActionEditor;
class SettingsViewModel;

// The custom actions of one desktop: the "Add Automation" menu and an editor per action, or the
// empty panel. Editors are kept by action id, so a reorder or an edit never rebuilds one (its
// expanded state, focus and cursor stay); a desktop change starts the list afresh.
class CustomActionsList final : public QWidget {
    Q_OBJECT
public:
    CustomActionsList(SettingsViewModel* viewModel, bool showsHeader, QWidget* parent = nullptr);

    void setDesktop(const DesktopConfiguration& desktop);
    void syncPreviewStates();

    QToolButton* addButton() const { return m_add; }
    QMenu* addMenu() const { return m_addMenu; }
    QWidget* emptyPanel() const { return m_empty; }
    QList<CustomActionEditor*> editors() const;
    CustomActionEditor* editorFor(const QUuid& actionID) const { return m_editors.value(actionID); }

private:
    void deleteAction(QUuid actionID);

    SettingsViewModel* m_viewModel;
    std::optional<DesktopConfigurationID> m_desktopID;
    QToolButton* m_add;
    QMenu* m_addMenu;
    // The desktop the add menu was opened for: it adds to that one only.
    std::optional<DesktopConfigurationID> m_addMenuDesktopID;
    QWidget* m_empty;
    QVBoxLayout* m_editorsLayout;
    QHash<QUuid, CustomActionEditor*> m_editors;
    QList<QUuid> m_order;
    // The last deletion: a second press of a double click lands on the next card's Delete, which
    // has just moved under the pointer.
    QElapsedTimer m_lastDeletion;
    // What the editors last showed, so an unchanged list is left alone.
    QList<CustomActionConfiguration> m_actions;
    bool m_muted = false;
};

} // namespace varnulo
