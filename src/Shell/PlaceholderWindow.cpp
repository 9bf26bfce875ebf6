/*
 * Wraps a plain QWidget holding one centred, word-wrapped label as an AppWindow: show, close,
 * visibility, title and size all go to the widget, and the didShow, afterDidShow and didClose
 * callbacks report showing and closing. An event filter on the widget sees closes, whichever way
 * they come.
 */
#include "Shell/PlaceholderWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace varnulo {

PlaceholderWindow::PlaceholderWindow(const QString& title, QSize contentSize, const QString& text)
    : m_widget(std::make_unique<QWidget>())
{
    m_widget->setWindowTitle(title);
    m_widget->resize(contentSize);
    // Layout and label are parented to the widget and go with it.
    auto* layout = new QVBoxLayout(m_widget.get());
    auto* label = new QLabel(text, m_widget.get());
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    // A close by the window manager reaches the widget, not this object.
    m_widget->installEventFilter(this);
}

PlaceholderWindow::~PlaceholderWindow()
{
    // Removed before m_widget is destroyed with the members, so events the widget sends while it
    // is destroyed do not reach this object after its destructor ran.
    m_widget->removeEventFilter(this);
}

std::unique_ptr<AppWindow> PlaceholderWindow::makeOnboardingWindow()
{
    return std::make_unique<PlaceholderWindow>(QStringLiteral("Welcome to Varnulo"), QSize(860, 700),
                                               QStringLiteral("The onboarding window is not part of this build yet."));
}

void PlaceholderWindow::showWindow()
{
    // Both callbacks run before the widget is shown; either may be unset.
    if (didShow) {
        didShow();
    }
    if (afterDidShow) {
        afterDidShow();
    }
    // Centres only once, so later showings keep where the user moved it. Example: on a primary
    // screen with an available area of 1920x1080 at the origin, the 860x700 frame lands at (530,
    // 190).
    if (!m_hasCenteredWindow) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_widget->geometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_widget->move(frame.topLeft());
        }
        m_hasCenteredWindow = true;
    }
    m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
}

void PlaceholderWindow::close()
{
    m_widget->close();
}

bool PlaceholderWindow::isVisible() const
{
    return m_widget->isVisible();
}

QString PlaceholderWindow::windowTitle() const
{
    return m_widget->windowTitle();
}

QSize PlaceholderWindow::size() const
{
    return m_widget->size();
}

bool PlaceholderWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget.get() && event->type() == QEvent::Close) {
        // The plain widget always accepts a close.
        if (didClose) {
            didClose();
        }
    }
    // The base result lets the event through, so the close goes ahead.
    return QObject::eventFilter(watched, event);
}

} // namespace varnulo
