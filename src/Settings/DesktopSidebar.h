#pragma once

#include "Settings/DesktopSidebarRow.h"

#include <QItemSelection>
#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace varnulo {

class SettingsViewModel;

// The sidebar of the Spaces pane: the header with the count, one row per configured desktop (the
// view model's rows, titles shown with "Space" for "Desktop"), whose selection is the view model's
// selected desktop, and Refresh with its progress. Rows are updated in place; the selection can
// never be cleared through the list.
class DesktopSidebar final : public QWidget {
    Q_OBJECT
public:
    explicit DesktopSidebar(SettingsViewModel* viewModel, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }
    QLabel* countLabel() const { return m_countLabel; }
    QPushButton* refreshButton() const { return m_refreshButton; }
    QProgressBar* progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncRows();
    void syncSelection();
    int selectedRowIndex() const;
    // The list shows the model's selection, and only it.
    bool selectionIsShown() const;
    void syncRefreshing();
    void userSelectionChanged(const QItemSelection& selected);

    SettingsViewModel* m_viewModel;
    QLabel* m_countLabel;
    QListWidget* m_list;
    QPushButton* m_refreshButton;
    QProgressBar* m_progress;
    QList<DesktopSidebarRow> m_rows;
    // Set while the list is brought to the model's selection.
    bool m_syncing = false;
};

} // namespace varnulo
