#include "Onboarding/OnboardingWindowController.h"

#include "App/ScreenFit.h"
#include "Onboarding/OnboardingRootView.h"
#include "Onboarding/OnboardingViewModel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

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
    // On a screen with less room (a small or a scaled one) the window is smaller than its content,
    // which then scrolls.
    m_scroll = new QScrollArea(m_window.get());
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_rootView);
    m_scroll->setBackgroundRole(QPalette::Shadow);
    layout->addWidget(m_scroll);
    fitToScreen();
    m_window->installEventFilter(this);
    // A new page is read from its top. (The focus leaving the page before moves the view to where
    // the next page's widget stood before it was laid out.)
    if (!viewModel) {
        return;
    }
    connect(viewModel, &OnboardingViewModel::changed, this, [this, viewModel, step = viewModel->step()]() mutable {
        if (std::exchange(step, viewModel->step()) != viewModel->step()) {
            QMetaObject::invokeMethod(this, [this] {
                m_scroll->verticalScrollBar()->setValue(0);
                m_scroll->horizontalScrollBar()->setValue(0);
            }, Qt::QueuedConnection);
        }
    });
}

OnboardingWindowController::~OnboardingWindowController()
{
    m_window->removeEventFilter(this);
}

std::unique_ptr<AppWindow> OnboardingWindowController::make(OnboardingViewModel& viewModel)
{
    return std::make_unique<OnboardingWindowController>(&viewModel);
}

void OnboardingWindowController::showWindow()
{
    if (didShow) {
        didShow();
    }
    if (afterDidShow) {
        afterDidShow();
    }
    fitToScreen();
    ScreenFit::place(m_window.get(), !m_hasCenteredWindow);
    m_hasCenteredWindow = true;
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

bool OnboardingWindowController::fitToScreen()
{
    const QSize content(OnboardingRootView::contentWidth, OnboardingRootView::contentHeight);
    const QSize room = ScreenFit::room(m_window.get());
    QSize size = content.boundedTo(room);
    // A scroll bar one way takes room from the other.
    const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (size.height() < content.height()) {
        size.setWidth(std::min(room.width(), content.width() + bar));
    }
    if (size.width() < content.width()) {
        size.setHeight(std::min(room.height(), content.height() + bar));
    }
    if (m_window->size() == size && m_window->minimumSize() == size && m_window->maximumSize() == size) {
        return false;
    }
    m_window->setFixedSize(size);
    return true;
}

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close && didClose) {
        didClose();
    }
    // The frame is known once the window manager has framed the window, and the room changes with
    // the screen: the window keeps within it.
    if (watched == m_window.get() && (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show)) {
        QMetaObject::invokeMethod(this, [this] {
            if (m_window->isVisible()) {
                fitToScreen();
                ScreenFit::place(m_window.get(), false);
            }
        }, Qt::QueuedConnection);
    }
    // The window manager's frame is known only once it has framed the window (it moves it then):
    // the window takes the room its real frame leaves, and is moved only if it then reaches out.
    if (watched == m_window.get() && event->type() == QEvent::Move && m_window->isVisible() && fitToScreen()) {
        QMetaObject::invokeMethod(this, [this] { ScreenFit::place(m_window.get(), false); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace varnulo
