#pragma once

#include <QObject>

#include <functional>

namespace varnulo {

// Ctrl+, (Settings) and Ctrl+Q (quit) in every window of the application. The tray menu cannot
// take key strokes, so the shortcuts live here rather than on its items.
class WindowShortcuts final : public QObject {
    Q_OBJECT
public:
    WindowShortcuts(std::function<void()> openSettings, std::function<void()> quit, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_openSettings;
    std::function<void()> m_quit;
};

} // namespace varnulo
