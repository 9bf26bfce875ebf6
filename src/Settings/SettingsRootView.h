#pragma once

#include "Settings/PermissionDetailsSheet.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

#include <QMessageBox>
class QStackedWidget;

namespace varnulo {

class GeneralSettingsPane;

class SettingsNavigationState;
class SettingsViewModel;
class SpaceConfigurationsView;

// The settings window's content: the pane the navigation state names, the load when it comes on
// screen, and the window-wide presentations the view model's flags drive (the permission details
// sheet, the replace confirmation of an import and the error alert). Every presentation is
// window-modal and opened with open(), so nothing waits in a nested event loop.
class SettingsRootView final : public QWidget {
    Q_OBJECT
public:
    SettingsRootView(std::shared_ptr<SettingsViewModel> viewModel,
                     std::shared_ptr<SettingsNavigationState> navigationState, QWidget* parent = nullptr);
    ~SettingsRootView() override;

    static inline const QString noPendingImportMessage = QStringLiteral("This replaces all current Varnulo settings.");

    GeneralSettingsPane* generalPane() const { return m_generalPane; }
    SpaceConfigurationsView* spacesPane() const { return m_spacesPane; }
    QWidget* currentPane() const;
    QMessageBox* errorAlert() const { return m_errorAlert; }
    QMessageBox* importConfirmation() const { return m_importConfirmation; }
    PermissionDetailsSheet* permissionDetailsSheet() const { return m_permissionSheet; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showSelectedPane();
    void syncPermissionSheet();
    void syncImportConfirmation();
    void syncErrorAlert();

    std::shared_ptr<SettingsViewModel> m_viewModel;
    std::shared_ptr<SettingsNavigationState> m_navigationState;
    QStackedWidget* m_stack;
    GeneralSettingsPane* m_generalPane;
    QWidget* m_generalPage;
    SpaceConfigurationsView* m_spacesPane;
    QPointer<PermissionDetailsSheet> m_permissionSheet;
    QPointer<QMessageBox> m_importConfirmation;
    // The preparation whose file the open confirmation names.
    std::uint64_t m_importConfirmationPreparation = 0;
    QPointer<QMessageBox> m_errorAlert;
};

} // namespace varnulo
