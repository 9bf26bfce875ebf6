#include "Settings/SettingsWindowController.h"

#include "App/ScreenFit.h"
#include "Settings/FileDialogConfigurationFileChooser.h"
#include "Settings/SettingsNavigationState.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsToolbar.h"
#include "Settings/SettingsViewModel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

namespace varnulo {

SettingsWindowController::SettingsWindowController(std::shared_ptr<SettingsViewModel> viewModel,
                                                   std::shared_ptr<SettingsNavigationState> navigationState,
                                                   std::shared_ptr<FileDialogConfigurationFileChooser> fileChooser)
    : m_viewModel(std::move(viewModel))
    , m_navigationState(std::move(navigationState))
    , m_fileChooser(std::move(fileChooser))
    , m_window(std::make_unique<QMainWindow>())
{
    m_window->setObjectName(QStringLiteral("SettingsWindow"));
    m_window->setWindowTitle(QStringLiteral("Varnulo Settings"));
    m_window->setAccessibleName(QStringLiteral("Varnulo Settings"));
    m_rootView = new SettingsRootView(m_viewModel, m_navigationState);
    // Where the screen's available area is smaller than the root view's minimum (a small or a
    // scaled screen), the window keeps within it and the view scrolls.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("SettingsWindowScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_rootView);
    m_window->setCentralWidget(scroll);
    m_window->resize(contentSize);
    m_window->installEventFilter(this);
    if (m_fileChooser) {
        m_fileChooser->setParentWidget(m_window.get());
    }
    installToolbar();
    connect(m_navigationState.get(), &SettingsNavigationState::selectedPaneChanged, this, [this] {
        m_toolbar->setSelectedItemIdentifier(SettingsToolbar::toolbarItemIdentifier(m_navigationState->selectedPane()));
    });
}

SettingsWindowController::~SettingsWindowController()
{
    m_window->removeEventFilter(this);
}

std::unique_ptr<AppWindow> SettingsWindowController::make(std::shared_ptr<SettingsViewModel> viewModel,
                                                          std::shared_ptr<SettingsNavigationState> navigationState,
                                                          std::shared_ptr<FileDialogConfigurationFileChooser> fileChooser)
{
    return std::make_unique<SettingsWindowController>(std::move(viewModel), std::move(navigationState),
                                                      std::move(fileChooser));
}

void SettingsWindowController::installToolbar()
{
    m_toolbar = new SettingsToolbar(m_window.get());
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbar->setSelectedItemIdentifier(SettingsToolbar::toolbarItemIdentifier(m_navigationState->selectedPane()));
    connect(m_toolbar, &SettingsToolbar::itemActivated, this, &SettingsWindowController::selectSettingsPane);
}

void SettingsWindowController::selectSettingsPane(const QString& itemIdentifier)
{
    const std::optional<SettingsPane> pane = SettingsToolbar::paneFromToolbarItemIdentifier(itemIdentifier);
    if (!pane) {
        return;
    }
    selectPane(*pane);
}

void SettingsWindowController::selectPane(SettingsPane pane)
{
    m_navigationState->setSelectedPane(pane);
    m_toolbar->setSelectedItemIdentifier(SettingsToolbar::toolbarItemIdentifier(pane));
}

void SettingsWindowController::showWindow()
{
    if (didShow) {
        didShow();
    }
    if (afterDidShow) {
        afterDidShow();
    }
    m_toolbar->setSelectedItemIdentifier(SettingsToolbar::toolbarItemIdentifier(m_navigationState->selectedPane()));
    if (!m_hasCenteredWindow) {
        openAtContentSize();
        ScreenFit::place(m_window.get(), true);
        m_hasCenteredWindow = true;
    }
    if (m_window->isVisible()) {
        // Open on another desktop (or buried): a window manager keeps it there and only marks it
        // as wanting attention. Shown anew, it comes to the desktop the user is on, where it was.
        // Whether it is active says nothing here: the tray's menu just had the focus, and Qt
        // hands it back to the window it came from, on whatever desktop that is.
        const QPoint position = m_window->pos();
        m_window->hide();
        m_window->move(position);
    }
    if (m_window->isMinimized()) {
        m_window->showNormal();
    } else {
        m_window->show();
    }
    m_window->raise();
    m_window->activateWindow();
}

void SettingsWindowController::openAtContentSize()
{
    // The content is the area below the toolbar. The root view's minimum is larger than the
    // content rectangle asked for and wins, as it does for a window that hosts it; the panes'
    // own size hints (which grow with the number of desktops) play no part.
    m_window->ensurePolished();
    const QSize content = contentSize.expandedTo(m_rootView->minimumSize());
    const int toolbarHeight = m_toolbar->sizeHint().height();
    // Never more than the screen has room for: the view scrolls instead.
    const QSize room = ScreenFit::room(m_window.get());
    m_window->resize((content + QSize(0, toolbarHeight)).boundedTo(room));
    m_window->layout()->activate();
}

void SettingsWindowController::close()
{
    m_window->close();
}

bool SettingsWindowController::isVisible() const
{
    return m_window->isVisible();
}

QString SettingsWindowController::windowTitle() const
{
    return m_window->windowTitle();
}

QSize SettingsWindowController::size() const
{
    return m_rootView->size();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close && m_window->isVisible()) {
        // Runs once per close: a hidden window gets no second close event.
        if (didClose) {
            didClose();
        }
    }
    // Once the window manager has framed it, the window's title bar and edges are kept on screen.
    if (watched == m_window.get() && event->type() == QEvent::Show) {
        QMetaObject::invokeMethod(this, [this] {
            if (m_window->isVisible()) {
                ScreenFit::place(m_window.get(), false);
            }
        }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace varnulo
