#pragma once

#include <QObject>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

namespace varnulo {

class OnboardingRootView;
class OnboardingViewModel;

// Owns the onboarding window: "Welcome to Varnulo", 860 × 700 and not resizable, with the root
// view as its content. Shown again on later requests where the user left it; tells the shell each
// time it shows and when it closes.
class OnboardingWindowController final : public QObject {
    Q_OBJECT
public:
    explicit OnboardingWindowController(OnboardingViewModel* viewModel);
    ~OnboardingWindowController() override;

    // Calls didShow and afterDidShow, centres the window on its first showing, brings it to the front.
    void showWindow();
    // Closes the window; didClose follows, as for a close by the user.
    void close();
    bool isVisible() const;
    QString windowTitle() const;
    QSize size() const;

    std::function<void()> didShow;
    std::function<void()> afterDidShow;
    std::function<void()> didClose;

    QWidget* window() const { return m_window.get(); }
    OnboardingRootView* rootView() const { return m_rootView; }
    bool hasCenteredWindow() const { return m_hasCenteredWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QWidget> m_window;
    OnboardingRootView* m_rootView;
    bool m_hasCenteredWindow = false;
};

} // namespace varnulo
