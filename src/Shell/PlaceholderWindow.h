#pragma once

#include "App/AppWindow.h"

#include <QObject>
#include <QSize>
#include <QWidget>

#include <memory>

namespace varnulo {

// A plain window that stands where a window of the application is not built yet: it carries the
// window's title and size and reports its showing and closing like the real one.
class PlaceholderWindow final : public QObject, public AppWindow {
    Q_OBJECT
public:
    PlaceholderWindow(const QString& title, QSize contentSize, const QString& text);
    ~PlaceholderWindow() override;

    // The stand-in of the onboarding window.
    static std::unique_ptr<AppWindow> makeOnboardingWindow();

    // Centres the window on its first showing.
    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    QString windowTitle() const override;
    QSize size() const override;

    QWidget* widget() const { return m_widget.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QWidget> m_widget;
    bool m_hasCenteredWindow = false;
};

} // namespace varnulo
