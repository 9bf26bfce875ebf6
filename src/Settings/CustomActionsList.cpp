/*
 * Keeps one CustomActionEditor per action id in m_editors, with m_order holding the ids in
 * on-screen order. setDesktop compares the desktop's action list with these. It deletes editors
 * whose ids are gone, creates editors for new ids, passes each action its position flags, and then
 * moves only the editors that sit at the wrong layout index. Adding from the menu and deleting
 * send a detached view-model task and change nothing locally; the list shows the outcome on the
 * next setDesktop. Preview states arrive through the view model's signal and syncPreviewStates,
 * which hands each editor its own entry.
 */
#include "Settings/CustomActionsList.h"

#include "Automation/CustomActionKind.h"
#include "Settings/CustomActionEditor.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsStyle.h"
#include "Settings/SettingsSymbolCatalog.h"
#include "Settings/SettingsViewModel.h"
#include "Support/Detach.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

// showsHeader adds only the title and caption. The Add Automation button is always built.
CustomActionsList::CustomActionsList(SettingsViewModel* viewModel, bool showsHeader, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("CustomActionsList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    if (showsHeader) {
        auto* heading = new QVBoxLayout;
        heading->setSpacing(3);
        heading->addWidget(SettingsStyle::makeLabel(QStringLiteral("Workspace Automations"), TextStyle::headline));
        heading->addWidget(SettingsStyle::makeLabel(QStringLiteral("Actions that run after Varnulo shapes the Space."),
                                                    TextStyle::caption, Tint::secondary));
        header->addLayout(heading);
    }
    header->addStretch(1);
    m_add = new QToolButton;
    m_add->setObjectName(QStringLiteral("AddAutomation"));
    m_add->setText(QStringLiteral("Add Automation"));
    m_add->setAccessibleName(QStringLiteral("Add Automation"));
    m_add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_add->setFocusPolicy(Qt::StrongFocus);
    SettingsStyle::setButtonSymbol(m_add, QStringLiteral("plus"));
    auto* menu = new QMenu(m_add);
    m_addMenu = menu;
    menu->setObjectName(QStringLiteral("AddAutomationMenu"));
    // Each kind gets one menu entry, and each entry's handler captures that kind's type.
    for (const CustomActionKind& kind : CustomActionKind::all()) {
        QAction* action = menu->addAction(
            SettingsSymbolCatalog::icon(kind.settings.symbol, SettingsStyle::color(palette(), Tint::primary)),
            kind.settings.menuTitle);
        connect(action, &QAction::triggered, this, [this, type = kind.type] {
            // A choice counts only if the menu was opened for the desktop shown now. If no desktop
            // was shown when it opened, or another one has been shown since, the choice is
            // dropped.
            if (m_desktopID && m_addMenuDesktopID == m_desktopID) {
                detach(m_viewModel->addCustomAction(*m_desktopID, type));
            }
        });
    }
    // Popped up rather than run: a menu's own event loop would resume the window's tasks inside it.
    // The first item is highlighted, so that a menu opened from the keyboard chooses it with Return.
    connect(m_add, &QToolButton::clicked, menu, [this, menu] {
        // The desktop is recorded at opening time; this is the value the item handlers compare
        // against.
        m_addMenuDesktopID = m_desktopID;
        menu->popup(m_add->mapToGlobal(QPoint(0, m_add->height())));
        menu->setActiveAction(menu->actions().value(0));
    });
    header->addWidget(m_add);
    column->addLayout(header);

    // This empty card shows only while the desktop has no actions. setDesktop switches it.
    auto* empty = new SettingsCard(
        14, [](const QPalette& colours) { return SettingsStyle::withOpacity(colours.color(QPalette::Base), 0.5); }, nullptr);
    empty->setObjectName(QStringLiteral("NoWorkspaceAutomations"));
    empty->setMinimumHeight(150);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(6);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("sparkles.rectangle.stack"), 28, Tint::secondary),
                           0, Qt::AlignHCenter);
    auto* emptyTitle = SettingsStyle::makeLabel(QStringLiteral("No Workspace Automations"), TextStyle::title3, Tint::primary, true);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyText = SettingsStyle::makeLabel(QStringLiteral("Add a Shortcut, AppleScript, or command for this Space."),
                                               TextStyle::body, Tint::secondary, false, true);
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    m_empty = empty;
    column->addWidget(m_empty);

    // This layout holds editors and nothing else, so a widget's index in it equals the action's
    // position. The reorder step in setDesktop relies on that.
    m_editorsLayout = new QVBoxLayout;
    m_editorsLayout->setSpacing(12);
    column->addLayout(m_editorsLayout);

    // Preview results can change without any configuration change, so they have their own path to
    // the editors.
    connect(m_viewModel, &SettingsViewModel::customActionPreviewStatesChanged, this,
            &CustomActionsList::syncPreviewStates);
}

// After setDesktop, m_order and m_editors hold the same ids, so every lookup here finds an editor.
QList<CustomActionEditor*> CustomActionsList::editors() const
{
    QList<CustomActionEditor*> ordered;
    for (const QUuid& id : m_order) {
        ordered.append(m_editors.value(id));
    }
    return ordered;
}

void CustomActionsList::setDesktop(const DesktopConfiguration& desktop)
{
    // A paused desktop (doNothing) disables Add and is passed to each editor as muted.
    const bool muted = desktop.mode == DesktopMode::doNothing;
    // Nothing is touched when the desktop, its mute state and its whole action list all equal what
    // was last shown.
    if (m_desktopID == std::optional<DesktopConfigurationID>(desktop.id) && m_muted == muted
        && m_actions == desktop.customActions) {
        return;
    }
    m_muted = muted;
    m_actions = desktop.customActions;
    // Clearing both containers here means every action gets a new editor below. A non-empty list
    // then always differs from the empty m_order, so every editor is placed.
    if (m_desktopID != std::optional<DesktopConfigurationID>(desktop.id)) {
        // The add menu was opened for the desktop shown before (an assistive tool can select
        // another one while it is open): it goes.
        m_addMenu->hide();
        // Another desktop: its editors start collapsed. What was typed into the last one's fields
        // is kept, as leaving the field would have.
        for (CustomActionEditor* editor : std::as_const(m_editors)) {
            editor->finishEditing();
            m_editorsLayout->removeWidget(editor);
            // deleteLater defers destruction to the event loop instead of destroying the editor at
            // once.
            editor->deleteLater();
        }
        m_editors.clear();
        m_order.clear();
        m_desktopID = desktop.id;
    }
    m_add->setEnabled(!muted);
    m_empty->setVisible(desktop.customActions.isEmpty());

    QList<QUuid> order;
    for (const CustomActionConfiguration& action : desktop.customActions) {
        order.append(action.id);
    }
    // erase returns the next iterator, so the loop advances only when nothing was removed.
    for (auto it = m_editors.begin(); it != m_editors.end();) {
        if (!order.contains(it.key())) {
            m_editorsLayout->removeWidget(it.value());
            it.value()->deleteLater();
            it = m_editors.erase(it);
        } else {
            ++it;
        }
    }
    const qsizetype count = desktop.customActions.size();
    for (qsizetype position = 0; position < count; ++position) {
        const CustomActionConfiguration& action = desktop.customActions.at(position);
        CustomActionEditor* editor = m_editors.value(action.id);
        if (!editor) {
            // A new editor is not added to the layout here. Its id is missing from m_order, so
            // order differs and the placement loop below inserts it; indexOf gives -1 for it.
            editor = new CustomActionEditor(m_viewModel, desktop.id);
            connect(editor, &CustomActionEditor::deleteRequested, this, &CustomActionsList::deleteAction);
            m_editors.insert(action.id, editor);
        }
        // The second and third arguments say whether an action sits above and below. With three
        // actions, position 0 gets (false, true) and position 2 gets (true, false).
        editor->setAction(action, position > 0, position < count - 1, muted);
    }
    if (order != m_order) {
        for (qsizetype position = 0; position < count; ++position) {
            CustomActionEditor* editor = m_editors.value(order.at(position));
            // Only misplaced editors move. Going from [A, B, C] to [B, A, C], B is taken from
            // index 1 and inserted at 0, which pushes A to 1; A and C are then already in place.
            if (m_editorsLayout->indexOf(editor) != position) {
                m_editorsLayout->removeWidget(editor);
                m_editorsLayout->insertWidget(static_cast<int>(position), editor);
            }
        }
        m_order = order;
    }
    // New editors get their current run state at once, not only on the next preview signal.
    syncPreviewStates();
}

// The double-click guard comes first. A press it swallows does not restart the timer, because
// start() runs only for a deletion that goes through.
void CustomActionsList::deleteAction(QUuid actionID)
{
    // Within a double click of a deletion the cards below have just moved up: the press was meant
    // for the card that is gone.
    if (m_lastDeletion.isValid() && m_lastDeletion.elapsed() < QApplication::doubleClickInterval()) {
        return;
    }
    if (!m_desktopID) {
        return;
    }
    m_lastDeletion.start();
    detach(m_viewModel->deleteCustomAction(*m_desktopID, actionID));
}

// An editor whose action has no entry gets nullopt, which enables Run and hides its result box.
// Editors skip states they already show, so passing every editor its state each time costs little.
void CustomActionsList::syncPreviewStates()
{
    const CustomActionPreviewStates& states = m_viewModel->customActionPreviewStates();
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        const auto found = states.constFind(it.key());
        it.value()->setPreviewState(found == states.constEnd() ? std::nullopt
                                                               : std::optional<CustomActionPreviewState>(*found));
    }
}

} // namespace varnulo
