#pragma once

#include <QSplitter>

namespace varnulo {

class DesktopDetailView;
class DesktopSidebar;
class SettingsViewModel;

// The Spaces pane: the desktop list beside the selected desktop's detail. The list cannot be
// collapsed and stays between 250 and 340 points wide.
class SpaceConfigurationsView final : public QSplitter {
    Q_OBJECT
public:
    explicit SpaceConfigurationsView(SettingsViewModel* viewModel, QWidget* parent = nullptr);

    DesktopSidebar* sidebar() const { return m_sidebar; }
    DesktopDetailView* detail() const { return m_detail; }

private:
    DesktopSidebar* m_sidebar;
    DesktopDetailView* m_detail;
};

} // namespace varnulo
