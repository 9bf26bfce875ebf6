/*
 * Shows the selected desktop's settings, or a "No Space Selected" placeholder, in a two-page
 * stack. The page holds a permission banner, a header with the summary and the Preview button, an
 * identity card with the name field and the Automations switch, a reason row, a Focus warning, the
 * built-in actions section, a collapsible advanced section holding the custom actions list, and a
 * card for copying another desktop's settings. View-model signals drive sync, syncPermissions and
 * syncAdvanced. sync keeps the desktop it last showed in m_shownDesktop and pushes only the parts
 * that changed to the child views. Edits go to the view model as detached tasks for m_desktopID.
 * Copying passes through a menu filled as it opens and a window-modal confirmation, which is
 * withdrawn once it no longer fits what is shown.
 */
#include "Settings/DesktopDetailView.h"

#include "Automation/BuiltInBehaviours.h"
#include "Settings/BuiltInActionsSection.h"
#include "Settings/CustomActionsList.h"
#include "Settings/DesktopSidebarRowView.h"
#include "Settings/PermissionBanner.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsDisclosureHeader.h"
#include "Settings/SettingsPage.h"
#include "Settings/SettingsStyle.h"
#include "Settings/ShownTextMenu.h"
#include "Settings/SettingsTextField.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/SpacePreviewStrip.h"
#include "Settings/WheelGuard.h"
#include "Support/Detach.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

namespace {

// Only a different text is set, so a label that would read the same is left untouched.
void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
    }
}

// Only an explicit change of visibility; an equal one would still post layout requests.
void setShown(QWidget* widget, bool shown)
{
    // A widget never shown or hidden explicitly is always set. Otherwise it is set only when its
    // hidden state equals shown, which means it currently shows the opposite: shown=true with
    // isHidden() true calls setVisible, and shown=true with isHidden() false does nothing.
    if (!widget->testAttribute(Qt::WA_WState_ExplicitShowHide) || widget->isHidden() == shown) {
        widget->setVisible(shown);
    }
}

} // namespace

// The paused text takes priority over any count. For example, two built-in rows set to something
// other than doNothing plus one enabled custom action give "3 active behaviors will run
// automatically.", and a total of 1 uses "behavior". Disabled custom actions are not counted.
QString DesktopDetailView::automationSummary(const DesktopConfiguration& desktop)
{
    if (desktop.mode == DesktopMode::doNothing) {
        return QStringLiteral("This environment is paused. Turn on automations when it is ready.");
    }
    int total = 0;
    // The behaviours the window offers; Focus has no row and is not counted.
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::inSettings()) {
        // selection points to a member of builtInActions, so one loop reads each behaviour's own
        // field.
        if (desktop.builtInActions.*behaviour.selection != TernaryAction::doNothing) {
            ++total;
        }
    }
    for (const CustomActionConfiguration& action : desktop.customActions) {
        if (action.isEnabled) {
            ++total;
        }
    }
    if (total == 0) {
        return QStringLiteral("Design the workspace Varnulo should create for this Space.");
    }
    return QString::number(total) + QStringLiteral(" active ")
        + (total == 1 ? QStringLiteral("behavior") : QStringLiteral("behaviors")) + QStringLiteral(" will run automatically.");
}

// Fetches the rows from the view model. sync calls the static overload with rows it has already
// fetched, so the list is built once per sync.
std::optional<QString> DesktopDetailView::statusDetail(const DesktopConfiguration& desktop) const
{
    return statusDetail(desktop, m_viewModel->sidebarRows());
}

// Gives nullopt when the desktop has no row or an empty subtitle. It can also give an empty
// string: "Detected" alone is emptied, its part is removed, and sync then hides the label. As
// another example, "Detected - Main" becomes " - Main", splits into ["", "Main"] and reads "Main".
// The replacement is case-sensitive, so a lower-case "detected" stays.
std::optional<QString> DesktopDetailView::statusDetail(const DesktopConfiguration& desktop,
                                                       const QList<DesktopSidebarRow>& rows)
{
    for (const DesktopSidebarRow& row : rows) {
        if (row.id == desktop.id) {
            if (row.subtitle.isEmpty()) {
                return std::nullopt;
            }
            QString detail = row.subtitle;
            detail.replace(QStringLiteral("Detected"), QString(), Qt::CaseSensitive);
            // The subtitle joins its parts with " - ": a part emptied above takes its separator
            // along, so "Display - Detected" reads "Display", not "Display -".
            QStringList parts = detail.split(QStringLiteral(" - "));
            parts.removeIf([](const QString& part) { return part.trimmed().isEmpty(); });
            return parts.join(QStringLiteral(" - ")).trimmed();
        }
    }
    return std::nullopt;
}

// The build functions fill the member pointers that connectControls and the sync methods use, so
// they have to run first. The three syncs at the end give the widgets their first contents without
// waiting for a signal.
DesktopDetailView::DesktopDetailView(SettingsViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("DesktopDetailView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);

    // The placeholder is added before the page. sync switches between them with setCurrentWidget,
    // and showsPlaceholder compares against it.
    m_stack->addWidget(buildPlaceholder());

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(34, 30, 34, 30);
    column->setSpacing(22);

    // The banner's action only tells the view model to show permission details.
    m_banner = new PermissionBanner([this] { m_viewModel->setShowingPermissionDetails(true); });
    column->addWidget(m_banner);
    column->addLayout(buildHeader());
    column->addWidget(buildUnavailableRow());
    column->addWidget(buildFocusWarning());
    m_builtIn = new BuiltInActionsSection(m_viewModel);
    column->addWidget(m_builtIn);
    column->addWidget(buildAdvancedAutomations());
    column->addWidget(buildCopyCard());
    column->addStretch(1);

    m_page = new SettingsPage(content, 860);
    m_page->setObjectName(QStringLiteral("DesktopDetailPage"));
    m_stack->addWidget(m_page);
    WheelGuard::guardControlsIn(this);

    connectControls();
    sync();
    syncPermissions();
    syncAdvanced();
}

QWidget* DesktopDetailView::buildPlaceholder()
{
    m_placeholder = new QWidget;
    m_placeholder->setObjectName(QStringLiteral("NoSpaceSelected"));
    auto* placeholder = new QVBoxLayout(m_placeholder);
    placeholder->addStretch(1);
    placeholder->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("rectangle.on.rectangle"), 36, Tint::secondary), 0,
                           Qt::AlignHCenter);
    auto* placeholderTitle = SettingsStyle::makeLabel(QStringLiteral("No Space Selected"), TextStyle::title2, Tint::primary, true);
    placeholderTitle->setAlignment(Qt::AlignHCenter);
    placeholder->addWidget(placeholderTitle);
    auto* placeholderText =
        SettingsStyle::makeLabel(QStringLiteral("Select a Space or refresh inventory."), TextStyle::body, Tint::secondary);
    placeholderText->setAlignment(Qt::AlignHCenter);
    placeholder->addWidget(placeholderText);
    placeholder->addStretch(1);
    return m_placeholder;
}

QVBoxLayout* DesktopDetailView::buildHeader()
{
    auto* header = new QVBoxLayout;
    header->setSpacing(18);
    auto* titleRow = new QHBoxLayout;
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(7);
    titleColumn->addWidget(
        SettingsStyle::makeLabel(QStringLiteral("When I enter this Space..."), TextStyle::title2, Tint::primary, true));
    m_summary = SettingsStyle::makeLabel(QString(), TextStyle::subheadline, Tint::secondary, false, true);
    m_summary->setObjectName(QStringLiteral("AutomationSummary"));
    titleColumn->addWidget(m_summary);
    titleRow->addLayout(titleColumn, 1);
    m_preview = new QPushButton(QStringLiteral("Preview Space"));
    m_preview->setObjectName(QStringLiteral("PreviewSpace"));
    m_preview->setAutoDefault(false);
    SettingsStyle::setButtonSymbol(m_preview, QStringLiteral("play.fill"));
    titleRow->addWidget(m_preview, 0, Qt::AlignVCenter);
    header->addLayout(titleRow);

    header->addWidget(buildIdentityCard());
    m_strip = new SpacePreviewStrip;
    header->addWidget(m_strip);
    return header;
}

QWidget* DesktopDetailView::buildIdentityCard()
{
    auto* identity = SettingsCard::materialCard(20, 0.08);
    identity->setObjectName(QStringLiteral("IdentityCard"));
    auto* identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(18, 18, 18, 18);
    identityRow->setSpacing(14);
    auto* tile = new SettingsCard(
        18, [](const QPalette& colours) { return SettingsStyle::withOpacity(SettingsStyle::color(colours, Tint::accent), 0.14); },
        nullptr);
    tile->setFixedSize(58, 58);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("square.grid.2x2.fill"), 27, Tint::accent), 0,
                          Qt::AlignCenter);
    identityRow->addWidget(tile);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(8);
    // Edits are sent on textEdited. sync writes the stored name back through showStored, following
    // the focus rules there.
    m_name = new SettingsTextField(QStringLiteral("Space name"), QStringLiteral("Space name"));
    m_name->setObjectName(QStringLiteral("SpaceNameField"));
    m_name->setFont(SettingsStyle::font(TextStyle::title3, true));
    m_name->setFrame(false);
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    nameColumn->addWidget(m_name);
    m_name->hint()->setObjectName(QStringLiteral("SpaceNameHint"));
    nameColumn->addWidget(m_name->hint());
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_availabilitySymbol = SettingsStyle::makeSymbolLabel(QStringLiteral("checkmark.circle"), 12, Tint::green);
    m_availabilityText = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::green);
    m_availabilityText->setObjectName(QStringLiteral("AvailabilityLabel"));
    m_statusDetail = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::secondary);
    m_statusDetail->setObjectName(QStringLiteral("StatusDetail"));
    // A display's name can be long; it is cut rather than widening the card.
    m_statusDetail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusDetail->setMinimumWidth(40);
    statusRow->addWidget(m_availabilitySymbol);
    statusRow->addWidget(m_availabilityText);
    statusRow->addWidget(m_statusDetail);
    statusRow->addStretch(1);
    nameColumn->addLayout(statusRow);
    identityRow->addLayout(nameColumn, 1);
    // Checked means applySettings and unchecked means doNothing, both in sync and in the toggled
    // handler.
    m_automations = new QCheckBox(QStringLiteral("Automations"));
    m_automations->setObjectName(QStringLiteral("AutomationsSwitch"));
    m_automations->setFont(SettingsStyle::font(TextStyle::callout));
    identityRow->addWidget(m_automations);
    return identity;
}

QWidget* DesktopDetailView::buildUnavailableRow()
{
    m_unavailableRow = new QWidget;
    auto* unavailable = new QHBoxLayout(m_unavailableRow);
    unavailable->setContentsMargins(0, 0, 0, 0);
    unavailable->setSpacing(6);
    unavailable->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("info.circle"), 13, Tint::secondary));
    m_unavailableText = SettingsStyle::makeLabel(QString(), TextStyle::body, Tint::secondary, false, true);
    m_unavailableText->setObjectName(QStringLiteral("PreviewUnavailableReason"));
    unavailable->addWidget(m_unavailableText, 1);
    return m_unavailableRow;
}

QWidget* DesktopDetailView::buildFocusWarning()
{
    auto* focus = new SettingsCard(
        14, [](const QPalette& colours) { return SettingsStyle::withOpacity(SettingsStyle::color(colours, Tint::orange), 0.12); },
        nullptr);
    focus->setObjectName(QStringLiteral("FocusWarning"));
    auto* focusRow = new QHBoxLayout(focus);
    focusRow->setContentsMargins(14, 14, 14, 14);
    focusRow->setSpacing(12);
    focusRow->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("exclamationmark.triangle"), 15, Tint::orange));
    focusRow->addWidget(SettingsStyle::makeLabel(QStringLiteral("Focus is configured but unavailable in this build."),
                                                 TextStyle::body, Tint::orange, false, true),
                        1);
    m_turnOffFocus = new QPushButton(QStringLiteral("Turn Off Focus"));
    m_turnOffFocus->setObjectName(QStringLiteral("TurnOffFocus"));
    m_turnOffFocus->setAutoDefault(false);
    focusRow->addWidget(m_turnOffFocus);
    m_focusWarning = focus;
    return m_focusWarning;
}

QWidget* DesktopDetailView::buildAdvancedAutomations()
{
    auto* advanced = SettingsCard::materialCard(16, 0.06);
    advanced->setObjectName(QStringLiteral("AdvancedAutomations"));
    auto* advancedLayout = new QVBoxLayout(advanced);
    advancedLayout->setContentsMargins(16, 16, 16, 16);
    advancedLayout->setSpacing(0);
    m_advancedHeader = new SettingsDisclosureHeader(QStringLiteral("wrench.and.screwdriver"),
                                                    QStringLiteral("Advanced Automations"),
                                                    QStringLiteral("Scripts, Shortcuts, and recovery behavior."));
    m_advancedHeader->button()->setObjectName(QStringLiteral("AdvancedAutomationsDisclosure"));
    advancedLayout->addWidget(m_advancedHeader);
    m_advancedContent = new QWidget;
    auto* advancedContent = new QVBoxLayout(m_advancedContent);
    advancedContent->setContentsMargins(0, 10, 0, 0);
    advancedContent->setSpacing(16);
    // The list is built without its own header because the disclosure header above titles this
    // section.
    m_customActions = new CustomActionsList(m_viewModel, false);
    advancedContent->addWidget(m_customActions);
    advancedLayout->addWidget(m_advancedContent);
    return advanced;
}

QWidget* DesktopDetailView::buildCopyCard()
{
    auto* copy = SettingsCard::materialCard(16, 0.06);
    copy->setObjectName(QStringLiteral("CopyCard"));
    auto* copyRow = new QHBoxLayout(copy);
    copyRow->setContentsMargins(16, 16, 16, 16);
    auto* copyText = new QVBoxLayout;
    copyText->setSpacing(3);
    copyText->addWidget(SettingsStyle::makeLabel(QStringLiteral("Duplicate Space Configuration"), TextStyle::headline));
    copyText->addWidget(SettingsStyle::makeLabel(QStringLiteral("Use another Space as the starting point for this environment."),
                                                 TextStyle::caption, Tint::secondary, false, true));
    copyRow->addLayout(copyText, 1);
    // The source list can change whenever the sidebar does, so the menu has no fixed items and
    // fillCopyMenu rebuilds it on aboutToShow.
    m_copySource = new QToolButton;
    m_copySource->setObjectName(QStringLiteral("ChooseSource"));
    m_copySource->setText(QStringLiteral("Choose Source"));
    m_copySource->setAccessibleName(QStringLiteral("Choose Source"));
    m_copySource->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copySource->setFocusPolicy(Qt::StrongFocus);
    SettingsStyle::setButtonSymbol(m_copySource, QStringLiteral("doc.on.doc"));
    m_copyMenu = new ShownTextMenu(m_copySource);
    m_copyMenu->setObjectName(QStringLiteral("CopySourceMenu"));
    // Popped up rather than run: a menu's own event loop would resume the window's tasks inside it.
    connect(m_copySource, &QToolButton::clicked, m_copyMenu,
            [this] {
                m_copyMenu->popup(m_copySource->mapToGlobal(QPoint(0, m_copySource->height())));
                // Filled as it shows; the first source is highlighted so that Return chooses it.
                m_copyMenu->setActiveAction(m_copyMenu->actions().value(0));
            });
    copyRow->addWidget(m_copySource);
    return copy;
}

void DesktopDetailView::connectControls()
{
    // textEdited fires only for the user's edits, not for setText. showStored in sync therefore
    // does not send a rename back to the model.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_desktopID) {
            detach(m_viewModel->renameDesktop(*m_desktopID, text));
        }
    });
    // The state change, not the click: an assistive tool's toggle flips the box without a click.
    // Syncs from the model block the signal.
    connect(m_automations, &QCheckBox::toggled, this, [this](bool on) {
        if (m_desktopID) {
            detach(m_viewModel->setDesktopMode(*m_desktopID, on ? DesktopMode::applySettings : DesktopMode::doNothing));
        }
    });
    // Preview applies whatever the view model has selected; it does not pass m_desktopID.
    connect(m_preview, &QPushButton::clicked, this, [this] { detach(m_viewModel->applySelectedDesktop()); });
    connect(m_turnOffFocus, &QPushButton::clicked, this, [this] {
        if (m_desktopID) {
            detach(m_viewModel->clearUnavailableActions(*m_desktopID));
        }
    });
    // The expanded state is applied at once and stored in the user settings. syncAdvanced later
    // applies the stored value when those settings change.
    connect(m_advancedHeader, &SettingsDisclosureHeader::toggledByUser, this, [this](bool expanded) {
        m_advancedContent->setVisible(expanded);
        m_viewModel->setAdvancedModeEnabled(expanded);
    });
    connect(m_copyMenu, &QMenu::aboutToShow, this, &DesktopDetailView::fillCopyMenu);

    // Configuration, selection, inventory and import changes all run the same full sync. Its
    // comparisons keep unchanged widgets untouched.
    connect(m_viewModel, &SettingsViewModel::configurationChanged, this, &DesktopDetailView::sync);
    connect(m_viewModel, &SettingsViewModel::selectedDesktopIDChanged, this, &DesktopDetailView::sync);
    connect(m_viewModel, &SettingsViewModel::inventorySnapshotChanged, this, &DesktopDetailView::sync);
    connect(m_viewModel, &SettingsViewModel::configurationReplaced, this, &DesktopDetailView::sync);
    connect(m_viewModel, &SettingsViewModel::permissionSummaryChanged, this, &DesktopDetailView::syncPermissions);
    connect(m_viewModel, &SettingsViewModel::userSettingsChanged, this, &DesktopDetailView::syncAdvanced);
}

// The current page of the stack tells whether a desktop is shown.
bool DesktopDetailView::showsPlaceholder() const
{
    return m_stack->currentWidget() == m_placeholder;
}

void DesktopDetailView::syncPermissions()
{
    m_banner->setSummary(m_viewModel->permissionSummary());
}

void DesktopDetailView::syncAdvanced()
{
    // The header and the content are both set from the stored setting, so they match even when the
    // change did not come from the header.
    const bool expanded = m_viewModel->userSettings().advancedModeEnabled;
    m_advancedHeader->setExpanded(expanded);
    m_advancedContent->setVisible(expanded);
}

// A confirmation that no longer fits is withdrawn before anything else, so the dialog never
// outlives what it asked about.
void DesktopDetailView::sync()
{
    withdrawStaleCopyConfirmation();
    const std::optional<DesktopConfiguration> selected = m_viewModel->selectedDesktop();
    // With nothing selected, the menu closes and both the id and the shown desktop are forgotten.
    // The next desktop then counts as a different one: previous is empty, so sameDesktop is false
    // and every section is refreshed.
    if (!selected) {
        m_copyMenu->hide();
        m_desktopID.reset();
        m_shownDesktop.reset();
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    const DesktopConfiguration& desktop = *selected;
    m_stack->setCurrentWidget(m_page);
    // Sources in an open copy menu were listed for the previous desktop. For the same desktop the
    // open menu stays.
    if (m_desktopID != desktop.id) {
        // Its sources were listed for the desktop shown before.
        m_copyMenu->hide();
    }
    m_desktopID = desktop.id;

    // Each keystroke lands here twice (the edit, then the store's answer): only what reads
    // differently is touched, so unchanged widgets are neither relaid out nor repainted.
    const std::optional<DesktopConfiguration> previous = std::exchange(m_shownDesktop, desktop);
    setTextIfChanged(m_summary, automationSummary(desktop));
    // An absent reason means the desktop can be previewed now. The same value sets the Preview
    // button and the reason row.
    const OptionalText reason = m_viewModel->manualApplyUnavailableReason();
    const bool canApply = !reason.has_value();
    syncPreviewButton(reason);

    // The field being typed in keeps its text while it shows the same desktop (a refused edit
    // comes back); another desktop, or one an import replaced, is shown whatever the focus.
    const bool sameDesktop = previous && previous->id == desktop.id;
    // The replacement count changes when an import replaces the configuration. The same id then
    // still counts as a different object, and its name is written back even while the field has
    // focus.
    const bool sameObject = sameDesktop && m_shownReplacement == m_viewModel->configurationReplacements();
    m_shownReplacement = m_viewModel->configurationReplacements();
    // Set also when the text reads the same: that clears the field's undo, which belongs to the
    // desktop shown before.
    if (!sameObject || (!m_name->shows(desktop.name) && !m_name->isBeingEdited())) {
        m_name->showStored(desktop.name);
        // Typing goes on at the end; otherwise a long name shows its beginning, as the action's does.
        if (!SettingsStyle::isBeingTypedIn(m_name)) {
            // A field being typed in keeps its cursor; any other field is scrolled back to the
            // start of the name.
            m_name->setCursorPosition(0);
        }
    }
    syncAvailability(desktop.availability);
    const QList<DesktopSidebarRow> rows = m_viewModel->sidebarRows();
    const std::optional<QString> detail = statusDetail(desktop, rows);
    setTextIfChanged(m_statusDetail, detail.value_or(QString()));
    // The detail label hides when there is no row, the subtitle is empty, or nothing is left after
    // "Detected" is removed.
    setShown(m_statusDetail, detail && !detail->isEmpty());
    const bool on = desktop.mode == DesktopMode::applySettings;
    // The blocker stops toggled from firing, so showing the stored mode does not send
    // setDesktopMode back to the model.
    if (m_automations->isChecked() != on) {
        const QSignalBlocker blocker(m_automations);
        m_automations->setChecked(on);
    }
    if (!sameDesktop) {
        // Another Space's details start at the top, not where the last one was left.
        m_page->verticalScrollBar()->setValue(0);
    }
    // The strip depends only on the built-in actions here, so a rename or a mode change leaves it
    // alone.
    if (!sameDesktop || previous->builtInActions != desktop.builtInActions) {
        m_strip->setDesktop(desktop);
    }
    // The reason row and its text follow the same reason as the Preview button. The row shows only
    // while a reason exists.
    setShown(m_unavailableRow, reason.has_value() && !canApply);
    setTextIfChanged(m_unavailableText, reason.value_or(QString()));
    setShown(m_focusWarning, m_viewModel->selectedDesktopUsesFocus());
    // The built-in section is also refreshed on a mode change, since pausing the desktop changes
    // how it is shown.
    if (!sameDesktop || previous->builtInActions != desktop.builtInActions || previous->mode != desktop.mode) {
        m_builtIn->setDesktop(desktop);
    }
    // A mode change also refreshes the custom actions, because setDesktop there uses the mode to
    // mute editors and disable Add.
    if (!sameDesktop || previous->customActions != desktop.customActions || previous->mode != desktop.mode) {
        m_customActions->setDesktop(desktop);
    }
    // The menu leaves out the shown desktop's own row, so at least two rows are needed for one
    // source to offer.
    m_copySource->setEnabled(rows.size() >= 2);
}

// With a reason, the button is disabled and the reason becomes its tooltip and accessible
// description. Without one, the default hint is used. Each property is written only when it
// differs.
void DesktopDetailView::syncPreviewButton(const OptionalText& unavailableReason)
{
    m_preview->setEnabled(!unavailableReason.has_value());
    const QString previewHint = unavailableReason.value_or(QStringLiteral("Run this Space's automations now."));
    if (m_preview->toolTip() != previewHint) {
        m_preview->setToolTip(previewHint);
    }
    if (m_preview->accessibleDescription() != previewHint) {
        m_preview->setAccessibleDescription(previewHint);
    }
}

// Each availability sets the symbol, text and tint together, so the three never disagree. The
// texts here are also what statusDetail removes from the subtitle.
void DesktopDetailView::syncAvailability(DesktopAvailability availability)
{
    switch (availability) {
    case DesktopAvailability::live:
        SettingsStyle::setSymbol(m_availabilitySymbol, QStringLiteral("checkmark.circle"), 12, Tint::green);
        setTextIfChanged(m_availabilityText, QStringLiteral("Detected"));
        SettingsStyle::setLabelTint(m_availabilityText, Tint::green);
        break;
    case DesktopAvailability::unavailable:
        SettingsStyle::setSymbol(m_availabilitySymbol, QStringLiteral("exclamationmark.triangle"), 12, Tint::orange);
        setTextIfChanged(m_availabilityText, QStringLiteral("Not detected"));
        SettingsStyle::setLabelTint(m_availabilityText, Tint::orange);
        break;
    case DesktopAvailability::placeholder:
        SettingsStyle::setSymbol(m_availabilitySymbol, QStringLiteral("questionmark.circle"), 12, Tint::secondary);
        setTextIfChanged(m_availabilityText, QStringLiteral("Not matched yet"));
        SettingsStyle::setLabelTint(m_availabilityText, Tint::secondary);
        break;
    }
}

void DesktopDetailView::fillCopyMenu()
{
    // The menu is cleared and refilled on every opening, so it lists the rows as they are now,
    // minus the shown desktop.
    m_copyMenu->clear();
    const QList<DesktopSidebarRow> rows = m_viewModel->sidebarRows();
    for (const DesktopSidebarRow& row : rows) {
        if (m_desktopID && row.id == *m_desktopID) {
            continue;
        }
        const DesktopConfigurationID source = row.id;
        QAction* action = m_copyMenu->addShownLine(DesktopSidebarRowView::displayTitle(row.title));
        // Filled for the desktop shown now: a choice made after another one is shown chooses nothing.
        connect(action, &QAction::triggered, this, [this, source, target = m_desktopID] {
            if (target && m_desktopID == target) {
                chooseCopySource(source);
            }
        });
    }
}

// An earlier confirmation is withdrawn even when no new one follows. Nothing opens without a shown
// desktop, or when either desktop has no sidebar row to name it.
void DesktopDetailView::chooseCopySource(DesktopConfigurationID sourceID)
{
    m_copySourceID = sourceID;
    // A confirmation names the two desktops it was opened for; one for an earlier choice goes.
    withdrawCopyConfirmation();
    if (!m_desktopID) {
        return;
    }
    const DesktopConfigurationID targetID = *m_desktopID;
    std::optional<QString> targetTitle;
    std::optional<QString> sourceTitle;
    for (const DesktopSidebarRow& row : m_viewModel->sidebarRows()) {
        if (row.id == targetID) {
            targetTitle = DesktopSidebarRowView::displayTitle(row.title);
        }
        if (row.id == sourceID) {
            sourceTitle = DesktopSidebarRowView::displayTitle(row.title);
        }
    }
    if (!targetTitle || !sourceTitle) {
        return;
    }
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("CopySettingsAlert"));
    alert->setIcon(QMessageBox::Question);
    alert->setWindowTitle(QStringLiteral("Copy settings?"));
    alert->setText(QStringLiteral("Copy settings?"));
    SettingsStyle::setPlainInformativeText(alert, copyConfirmationMessage(*targetTitle, *sourceTitle));
    // Cancel is both the default and the escape button, so Return and Escape both decline; only a
    // press on Duplicate copies.
    QPushButton* duplicate = alert->addButton(QStringLiteral("Duplicate"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // The alert is window-modal and opened with open(), which returns at once. The answer comes
    // through finished, so this method does not wait for the user.
    alert->setWindowModality(Qt::WindowModal);
    // Wide enough that the message does not wrap into a narrow column.
    alert->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 460px; }"));
    m_copyConfirmation = alert;
    // The ids and the replacement count asked about are recorded; withdrawStaleCopyConfirmation
    // compares them with the current state.
    m_copyConfirmationFor = CopyConfirmation{sourceID, targetID, m_viewModel->configurationReplacements()};
    connect(alert, &QMessageBox::finished, this, [this, alert, duplicate, sourceID, targetID] {
        const bool duplicating = alert->clickedButton() == duplicate;
        // The members are cleared only if this alert is still the current one. When an older,
        // withdrawn alert finishes, it does not erase a newer one's record.
        if (m_copyConfirmation == alert) {
            m_copyConfirmation = nullptr;
            m_copyConfirmationFor.reset();
        }
        alert->deleteLater();
        // The desktops the confirmation named, whatever is selected now.
        if (duplicating) {
            // The copy uses the captured ids, so it still applies to the named desktops even if
            // the selection has changed since.
            detach(m_viewModel->copySettings(sourceID, targetID));
        }
    });
    alert->open();
}

QString DesktopDetailView::copyConfirmationMessage(const QString& targetTitle, const QString& sourceTitle)
{
    // %1 is the target and %2 the source, each inside typographic quotes.
    return QStringLiteral("This replaces the automations and behavior settings of \u201C%1\u201D with those of \u201C%2\u201D.")
        .arg(targetTitle, sourceTitle);
}

void DesktopDetailView::withdrawCopyConfirmation()
{
    // The record is cleared first, so no record outlives the alert it describes.
    m_copyConfirmationFor.reset();
    SettingsStyle::withdrawAlert(m_copyConfirmation, this, QMessageBox::Cancel);
}

void DesktopDetailView::withdrawStaleCopyConfirmation()
{
    // With no alert open, or no record of what it asked, there is nothing to compare.
    if (!m_copyConfirmation || !m_copyConfirmationFor) {
        return;
    }
    // Asked about the desktop shown when it opened: it goes when another one is shown, when
    // either desktop it names is gone, or when an import replaced them.
    const CopyConfirmation& asked = *m_copyConfirmationFor;
    const AppConfiguration& configuration = m_viewModel->configuration();
    // A desktop still exists if any desktop in the current configuration has its id; this is a
    // linear search.
    const auto exists = [&configuration](const DesktopConfigurationID& id) {
        return std::any_of(configuration.desktops.cbegin(), configuration.desktops.cend(),
                           [&id](const DesktopConfiguration& desktop) { return desktop.id == id; });
    };
    // Any one of the four conditions withdraws the alert: another selection, a missing target, a
    // missing source, or a changed replacement count.
    if (m_viewModel->selectedDesktopID() != asked.targetID || !exists(asked.targetID) || !exists(asked.sourceID)
        || m_viewModel->configurationReplacements() != asked.replacements) {
        withdrawCopyConfirmation();
    }
}

} // namespace varnulo
