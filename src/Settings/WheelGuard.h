#pragma once

#include <QObject>

class QWidget;

namespace varnulo {

// Keeps the mouse wheel from changing a stored setting. A closed drop-down, a switch, a segment of
// a picker or a field takes no turn of the wheel, with or without the keyboard focus: the turn
// scrolls the page around it instead, so scrolling through a pane never picks a value on the way.
// An open drop-down's list is a window of its own and still scrolls itself.
class WheelGuard final : public QObject {
    Q_OBJECT
public:
    // Guards `control` (once, however often it is asked) for as long as it lives. The wheel no
    // longer gives it the keyboard focus either.
    static void guard(QWidget* control);
    // Guards every drop-down, check box, radio button and line field below `root` that exists
    // now. Scroll bars and the command field, which scroll what they show, are left alone.
    static void guardControlsIn(QWidget* root);
    static bool isGuarded(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QWidget* control);
};

} // namespace varnulo
