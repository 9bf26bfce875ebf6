#pragma once

#include <QSize>
#include <QString>

#include <functional>

namespace varnulo {

// A window of the application as the shell drives it: the shell builds it through a factory,
// shows and closes it, and hooks the callbacks to follow its showing and closing.
class AppWindow {
public:
    virtual ~AppWindow() = default;

    // Calls didShow, then afterDidShow, and brings the window to the front.
    virtual void showWindow() = 0;
    // Closes the window; didClose follows, as for a close by the user.
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    virtual QString windowTitle() const = 0;
    // The size of the content, below any toolbar.
    virtual QSize size() const = 0;

    std::function<void()> didShow;
    std::function<void()> afterDidShow;
    std::function<void()> didClose;
};

} // namespace varnulo
