/*
 * Keeps a list widget in step with the view model. syncRows copies the model's sidebar rows into
 * reused list items as data roles for the row delegate, then syncSelection makes the list select
 * exactly the model's selected desktop. User selections flow the other way: userSelectionChanged
 * writes the picked ID to the model and re-syncs. m_syncing and a signal blocker keep the
 * sidebar's own syncing from being read as a user choice. Refresh starts an inventory refresh, and
 * syncRefreshing disables it and shows a busy bar while one runs.
 */
#include "Settings/DesktopSidebar.h"

#include "Settings/DesktopSidebarRowView.h"
#include "Settings/SettingsStyle.h"
#include "Settings/SettingsViewModel.h"
#include "Support/Detach.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

DesktopSidebar::DesktopSidebar(SettingsViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("DesktopSidebar"));
    setAccessibleName(QStringLiteral("Spaces"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 22, 0, 16);
    column->setSpacing(14);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(18, 0, 18, 0);
    header->setSpacing(2);
    header->addWidget(SettingsStyle::makeLabel(QStringLiteral("Spaces"), TextStyle::title3, Tint::primary, true));
    // Placeholder text only; syncRows at the end of the constructor sets the real count.
    m_countLabel = SettingsStyle::makeLabel(QStringLiteral("0 environments"), TextStyle::caption, Tint::secondary);
    m_countLabel->setObjectName(QStringLiteral("SpacesCount"));
    header->addWidget(m_countLabel);
    column->addLayout(header);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("DesktopList"));
    m_list->setAccessibleName(QStringLiteral("Spaces"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The delegate paints each row from the data roles that syncRows sets; with the list as its
    // parent it goes when the list does.
    m_list->setItemDelegate(new DesktopSidebarRowView(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    column->addWidget(m_list, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 0, 18, 0);
    m_refreshButton = new QPushButton(QStringLiteral("Refresh"));
    m_refreshButton->setObjectName(QStringLiteral("RefreshButton"));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    m_refreshButton->setToolTip(QStringLiteral("Read the Spaces again"));
    SettingsStyle::setButtonSymbol(m_refreshButton, QStringLiteral("arrow.clockwise"));
    footer->addWidget(m_refreshButton);
    footer->addStretch(1);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("RefreshProgress"));
    m_progress->setAccessibleName(QStringLiteral("Refreshing"));
    // A 0..0 range makes the bar an indeterminate busy indicator rather than a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 6);
    footer->addWidget(m_progress);
    column->addLayout(footer);

    connect(m_refreshButton, &QPushButton::clicked, this,
            [this] { detach(m_viewModel->refreshInventory(InventoryRefreshReason::manualRefresh)); });
    // The selection model, whoever changes it: a click, the keyboard or an assistive tool's
    // select, which adds a row to the selection instead of replacing it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DesktopSidebar::userSelectionChanged);
    // Configuration edits and new inventory snapshots can both change a row's title, subtitle or
    // availability, so both rebuild the rows.
    connect(m_viewModel, &SettingsViewModel::configurationChanged, this, &DesktopSidebar::syncRows);
    connect(m_viewModel, &SettingsViewModel::inventorySnapshotChanged, this, &DesktopSidebar::syncRows);
    connect(m_viewModel, &SettingsViewModel::selectedDesktopIDChanged, this, &DesktopSidebar::syncSelection);
    connect(m_viewModel, &SettingsViewModel::isRefreshingInventoryChanged, this, &DesktopSidebar::syncRefreshing);
    // Brings the list, count and button up to date before any change signal arrives.
    syncRows();
    syncRefreshing();
}

void DesktopSidebar::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    // The sidebar's thin material: the window colour, a little lifted.
    QPainter painter(this);
    const QColor window = palette().color(QPalette::Window);
    // lighter(112) raises the window colour's value by 12% in dark mode; darker(103) lowers it by
    // about 3% in light mode.
    painter.fillRect(rect(), SettingsStyle::isDark(palette()) ? window.lighter(112) : window.darker(103));
}

void DesktopSidebar::syncRows()
{
    const QList<DesktopSidebarRow> rows = m_viewModel->sidebarRows();
    // Both conditions are needed: unchanged rows with a drifted selection still fall through so
    // syncSelection can correct it.
    if (rows == m_rows && selectionIsShown()) {
        // An edit that leaves every row as it reads (most keystrokes): nothing to lay out or paint.
        return;
    }
    // The count is the row count as is, e.g. three rows read "3 environments".
    const QString count = QStringLiteral("%1 environments").arg(rows.size());
    if (m_countLabel->text() != count) {
        m_countLabel->setText(count);
    }
    if (rows != m_rows) {
        // This blocks only the list's own signals; the selection model still emits, which is why
        // m_syncing is also raised.
        const QSignalBlocker blocker(m_list);
        const QScopedValueRollback syncing(m_syncing, true);
        // Items are reused rather than rebuilt: with 5 items and 3 rows, items 4 and 3 are taken
        // and deleted, and then every remaining item is rewritten.
        while (m_list->count() > rows.size()) {
            delete m_list->takeItem(m_list->count() - 1);
        }
        while (m_list->count() < rows.size()) {
            m_list->addItem(new QListWidgetItem);
        }
        for (int i = 0; i < rows.size(); ++i) {
            const DesktopSidebarRow& row = rows.at(i);
            QListWidgetItem* item = m_list->item(i);
            const QString title = DesktopSidebarRowView::displayTitle(row.title);
            const QString subtitle = DesktopSidebarRowView::displaySubtitle(row.subtitle);
            item->setData(Qt::DisplayRole, title);
            item->setData(Qt::AccessibleTextRole, SettingsStyle::heardText(title));
            item->setData(Qt::AccessibleDescriptionRole, subtitle);
            item->setData(DesktopSidebarRowView::subtitleRole, subtitle);
            item->setData(DesktopSidebarRowView::availabilityRole, static_cast<int>(row.availability));
            item->setData(DesktopSidebarRowView::isCurrentRole, row.isCurrent);
            // userSelectionChanged reads this value back with toUuid to learn which desktop a
            // selected row stands for.
            item->setData(DesktopSidebarRowView::desktopIDRole, row.id.rawValue);
        }
        // Stored only after the items are written, so row i of m_rows always matches list item i
        // for the index lookups below.
        m_rows = rows;
    }
    syncSelection();
}

int DesktopSidebar::selectedRowIndex() const
{
    // -1 covers both no selected desktop and a selected ID that none of the rows carries.
    const OptionalDesktopID& selected = m_viewModel->selectedDesktopID();
    if (!selected) {
        return -1;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == *selected) {
            return i;
        }
    }
    return -1;
}

bool DesktopSidebar::selectionIsShown() const
{
    const int selectedRow = selectedRowIndex();
    if (selectedRow < 0) {
        return m_list->selectedItems().isEmpty();
    }
    const QList<QListWidgetItem*> chosen = m_list->selectedItems();
    // All three must hold; e.g. an assistive select that added a second row fails the size check
    // even though the right row is current.
    return m_list->currentRow() == selectedRow && chosen.size() == 1 && chosen.first() == m_list->item(selectedRow);
}

void DesktopSidebar::syncSelection()
{
    const OptionalDesktopID& selected = m_viewModel->selectedDesktopID();
    const QSignalBlocker blocker(m_list);
    // The view still hears of the change (and repaints, and tells assistive tools); only this
    // sidebar's own handler stands aside.
    const QScopedValueRollback syncing(m_syncing, true);
    int selectedRow = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (selected && m_rows.at(i).id == *selected) {
            selectedRow = i;
            break;
        }
    }
    // A selection the rows don't show leaves the list with nothing selected.
    if (selectedRow < 0) {
        m_list->clearSelection();
        return;
    }
    // Only touched when wrong; ClearAndSelect drops any extra selected rows and makes the model's
    // row both current and selected.
    if (m_list->currentRow() != selectedRow || !m_list->item(selectedRow)->isSelected()
        || m_list->selectedItems().size() != 1) {
        m_list->setCurrentRow(selectedRow, QItemSelectionModel::ClearAndSelect);
    }
    // Repaints the rows so the delegate draws the new selection.
    m_list->viewport()->update();
}

void DesktopSidebar::userSelectionChanged(const QItemSelection& selected)
{
    // The row just selected wins; without one (a row was only deselected) the model's selection
    // comes back, as it does when several rows ended up selected.
    if (m_syncing) {
        // The change came from syncRows or syncSelection, not from the user.
        return;
    }
    const QModelIndexList added = selected.indexes();
    if (added.isEmpty()) {
        syncSelection();
        return;
    }
    // When several indexes are added at once, only the first one's desktop is taken.
    const DesktopConfigurationID id{added.first().data(DesktopSidebarRowView::desktopIDRole).toUuid()};
    if (m_viewModel->selectedDesktopID() != OptionalDesktopID(id)) {
        m_viewModel->setSelectedDesktopID(id);
    }
    // Runs even when the model already had this ID, to drop any other rows that ended up selected.
    syncSelection();
    // Choosing a desktop leaves the global settings view.
    m_viewModel->setShowingGlobalSettings(false);
}

void DesktopSidebar::syncRefreshing()
{
    const bool refreshing = m_viewModel->isRefreshingInventory();
    m_refreshButton->setEnabled(!refreshing);
    m_progress->setVisible(refreshing);
}

} // namespace varnulo
