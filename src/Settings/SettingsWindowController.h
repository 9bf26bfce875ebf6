#pragma once

#include "App/AppWindow.h"
#include "App/SettingsPane.h"

#include <QMainWindow>
#include <QObject>

#include <memory>

namespace varnulo {

class FileDialogConfigurationFileChooser;
class SettingsNavigationState;
class SettingsRootView;
class SettingsToolbar;
class SettingsViewModel;

// Owns the settings window: its toolbar of panes and its root view over the one view model. The
// shell builds it once and shows it on every request; closing only hides the window.
//
// Showing runs `didShow`, then `afterDidShow` (where the shell asks for the settings-opened
// inventory refresh), centres the window the first time only and brings it to the front.
class SettingsWindowController final : public QObject, public AppWindow {
    Q_OBJECT
public:
    SettingsWindowController(std::shared_ptr<SettingsViewModel> viewModel,
                             std::shared_ptr<SettingsNavigationState> navigationState,
                             std::shared_ptr<FileDialogConfigurationFileChooser> fileChooser = nullptr);
    ~SettingsWindowController() override;

    // The shell's factory.
    static std::unique_ptr<AppWindow> make(std::shared_ptr<SettingsViewModel> viewModel,
                                           std::shared_ptr<SettingsNavigationState> navigationState,
                                           std::shared_ptr<FileDialogConfigurationFileChooser> fileChooser);

    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    QString windowTitle() const override;
    // The content below the toolbar.
    QSize size() const override;

    // The content rectangle the window is built with.
    static constexpr QSize contentSize{900, 620};

    // Selects the pane and highlights its toolbar item, also when it was selected already.
    void selectPane(SettingsPane pane);
    // The toolbar items' action: an identifier that names no pane changes nothing.
    void selectSettingsPane(const QString& itemIdentifier);

    QMainWindow* window() const { return m_window.get(); }
    SettingsToolbar* toolbar() const { return m_toolbar; }
    SettingsRootView* rootView() const { return m_rootView; }
    SettingsNavigationState& navigationState() const { return *m_navigationState; }
    bool hasCenteredWindow() const { return m_hasCenteredWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installToolbar();
    void openAtContentSize();

    std::shared_ptr<SettingsViewModel> m_viewModel;
    std::shared_ptr<SettingsNavigationState> m_navigationState;
    std::shared_ptr<FileDialogConfigurationFileChooser> m_fileChooser;
    std::unique_ptr<QMainWindow> m_window;
    SettingsToolbar* m_toolbar = nullptr;
    SettingsRootView* m_rootView = nullptr;
    bool m_hasCenteredWindow = false;
};

} // namespace varnulo
