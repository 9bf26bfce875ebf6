#include "Onboarding/OnboardingWindowController.h"

#include "Onboarding/OnboardingRootView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace varnulo {

OnboardingWindowController::OnboardingWindowController(OnboardingViewModel* viewModel)
    : m_window(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                                      | Qt::WindowMinimizeButtonHint))
    , m_rootView(new OnboardingRootView(viewModel, m_window.get()))
{
    m_window->setWindowTitle(QStringLiteral("Welcome to Varnulo"));
    m_window->setAccessibleName(QStringLiteral("Welcome to Varnulo"));
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rootView);
    m_window->setFixedSize(OnboardingRootView::contentWidth, OnboardingRootView::contentHeight);
    m_window->installEventFilter(this);
}

OnboardingWindowController::~OnboardingWindowController()
{
    m_window->removeEventFilter(this);
}

void OnboardingWindowController::showWindow()
{
    if (didShow) {
        didShow();
    }
    if (afterDidShow) {
        afterDidShow();
    }
    if (!m_hasCenteredWindow) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
        m_hasCenteredWindow = true;
    }
    if (m_window->isMinimized()) {
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OnboardingWindowController::close() { m_window->close(); }

bool OnboardingWindowController::isVisible() const { return m_window->isVisible(); }

QString OnboardingWindowController::windowTitle() const { return m_window->windowTitle(); }

QSize OnboardingWindowController::size() const { return m_window->size(); }

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close && didClose) {
        didClose();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace varnulo
