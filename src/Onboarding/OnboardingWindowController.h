#pragma once

#include "App/AppWindow.h"

#include <QObject>
#include <QSize>
#include <QWidget>

class QScrollArea;

#include <functional>
#include <memory>

namespace varnulo {

class OnboardingRootView;
class OnboardingViewModel;

// Owns the onboarding window: "Welcome to Varnulo", 860 × 700 and not resizable, with the root
// view as its content; on a screen whose available area is smaller the window is as large as fits
// there and the content scrolls. Shown again on later requests where the user left it; tells the shell each
// time it shows and when it closes.
class OnboardingWindowController final : public QObject, public AppWindow {
    Q_OBJECT
public:
    explicit OnboardingWindowController(OnboardingViewModel* viewModel);
    ~OnboardingWindowController() override;

    // The shell's factory.
    static std::unique_ptr<AppWindow> make(OnboardingViewModel& viewModel);

    // Calls didShow and afterDidShow, centres the window on its first showing, brings it to the front.
    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    QString windowTitle() const override;
    QSize size() const override;

    QWidget* window() const { return m_window.get(); }
    OnboardingRootView* rootView() const { return m_rootView; }
    bool hasCenteredWindow() const { return m_hasCenteredWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's fixed size: the content's, within the room its screen has.
    // Whether the size changed.
    bool fitToScreen();

    std::unique_ptr<QWidget> m_window;
    OnboardingRootView* m_rootView;
    QScrollArea* m_scroll = nullptr;
    bool m_hasCenteredWindow = false;
};

} // namespace varnulo
