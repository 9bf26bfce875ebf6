/*
 * Builds a titled window of the given content size holding one centred, word-wrapped label, and
 * raises the show and close callbacks around Qt's own show and close handling.
 */
#include "App/PlaceholderWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace varnulo {

PlaceholderWindow::PlaceholderWindow(const QString& title, QSize contentSize, const QString& text)
{
    setWindowTitle(title);
    resize(contentSize);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
}

void PlaceholderWindow::showWindow()
{
    // Both callbacks run before show(), so on the first showing they see the window still hidden.
    if (didShow) {
        didShow();
    }
    if (afterDidShow) {
        afterDidShow();
    }
    // Centring happens once only, so a window the user moved stays where it is on later showings;
    // a caller that placed the window itself can set hasCenteredWindow to skip it.
    if (!hasCenteredWindow) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = geometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        hasCenteredWindow = true;
    }
    show();
    raise();
    activateWindow();
}

void PlaceholderWindow::closeEvent(QCloseEvent* event)
{
    // The base handler accepts the event first; didClose then runs for every close that reaches
    // this widget.
    QWidget::closeEvent(event);
    if (didClose) {
        didClose();
    }
}

} // namespace varnulo
