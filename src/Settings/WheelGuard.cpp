#include "Settings/WheelGuard.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QWheelEvent>
#include <QWidget>

namespace varnulo {

WheelGuard::WheelGuard(QWidget* control)
    : QObject(control)
{
    setObjectName(QStringLiteral("WheelGuard"));
}

bool WheelGuard::isGuarded(const QWidget* control)
{
    return control->findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

void WheelGuard::guard(QWidget* control)
{
    if (!control || isGuarded(control)) {
        return;
    }
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
        control->setFocusPolicy(Qt::StrongFocus);
    }
    control->installEventFilter(new WheelGuard(control));
}

void WheelGuard::guardControlsIn(QWidget* root)
{
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        if (qobject_cast<QComboBox*>(widget) || (button && button->isCheckable()) || qobject_cast<QLineEdit*>(widget)) {
            // A drop-down's own line field goes with the drop-down.
            if (!qobject_cast<QComboBox*>(widget->parentWidget())) {
                guard(widget);
            }
        }
    }
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel) {
        return false;
    }
    auto* control = static_cast<QWidget*>(watched);
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Handed straight to the page's scroll area: Qt passes an ignored turn on to the parents only
    // when it came from the window system, and the page must scroll whoever sent it.
    for (QWidget* above = control->parentWidget(); above && !above->isWindow(); above = above->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(above);
        if (!area || !area->viewport()->isAncestorOf(control)) {
            continue;
        }
        QWidget* viewport = area->viewport();
        QWheelEvent passed(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                           wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                           wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        passed.setTimestamp(wheel->timestamp());
        QCoreApplication::sendEvent(viewport, &passed);
        event->accept();
        return true;
    }
    // No page to scroll: the control still leaves it alone.
    event->ignore();
    return true;
}

} // namespace varnulo
