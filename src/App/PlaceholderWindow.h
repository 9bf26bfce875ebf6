#pragma once

#include <QSize>
#include <QWidget>

#include <functional>

namespace varnulo {

// A plain window that stands where a window of the application is not built yet: it carries the
// window's title and size and reports its showing and closing like the real one.
class PlaceholderWindow final : public QWidget {
    Q_OBJECT
public:
    PlaceholderWindow(const QString& title, QSize contentSize, const QString& text);

    std::function<void()> didShow;
    // Runs after didShow, before the window comes to the front.
    std::function<void()> afterDidShow;
    std::function<void()> didClose;
    bool hasCenteredWindow = false;

    // Calls didShow, centres the window on its first showing, and brings it to the front.
    void showWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace varnulo
