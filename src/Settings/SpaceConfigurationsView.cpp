/*
 * Builds the Spaces pane as a horizontal splitter, with the desktop sidebar on the left and the
 * detail view on the right, both over the same view model.
 */
#include "Settings/SpaceConfigurationsView.h"

#include "Settings/DesktopDetailView.h"
#include "Settings/DesktopSidebar.h"

namespace varnulo {

SpaceConfigurationsView::SpaceConfigurationsView(SettingsViewModel* viewModel, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_sidebar(new DesktopSidebar(viewModel))
    , m_detail(new DesktopDetailView(viewModel))
{
    setObjectName(QStringLiteral("SpaceConfigurationsView"));
    setChildrenCollapsible(false);
    setHandleWidth(1);
    m_sidebar->setMinimumWidth(250);
    m_sidebar->setMaximumWidth(340);
    addWidget(m_sidebar);
    addWidget(m_detail);
    // Extra width goes only to the detail view, so the sidebar holds its width within its bounds.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({280, 680});
}

} // namespace varnulo
