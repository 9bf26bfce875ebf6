/*
 * Builds the General settings page as a column of cards (status, automation, permissions,
 * configuration transfer, advanced) and ties each control to SettingsViewModel. Controls push
 * edits into the view model through its setters. The view model's change signals call the sync
 * methods, which write values back into the inputs with their signals blocked, so a sync is never
 * taken for a user edit. The constructor builds every card before connectControls and then runs
 * each sync once, so the page shows the stored state from the start. m_shownDelay holds the delay
 * text last shown from the store; it tells an entered value from an untouched field.
 */
#include "Settings/GeneralSettingsPane.h"

#include "Settings/LineFieldAccessible.h"
#include "Settings/PermissionsCard.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsDisclosureHeader.h"
#include "Settings/SettingsNumberText.h"
#include "Settings/SettingsStyle.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/WheelGuard.h"
#include "Support/Detach.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

namespace {

// A plain horizontal rule, coloured through the style sheet by the palette's mid role.
QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

// Adds a titled sub-layout to `parent` and returns it, so the caller appends its controls under
// the title. With no `labelled` widget, the title has no buddy.
QVBoxLayout* block(QVBoxLayout* parent, const QString& title, QWidget* labelled = nullptr)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(8);
    QLabel* label = SettingsStyle::makeLabel(title, TextStyle::subheadline, Tint::primary, true);
    // A combo box is named by its value on this platform; assistive tools read the labelling title.
    label->setBuddy(labelled);
    layout->addWidget(label);
    parent->addLayout(layout);
    return layout;
}

} // namespace

// The order here is the picker's order. Each item carries its mode as int data, which the
// activated handler reads back and syncUserSettings looks up with findData.
QList<QPair<MenuBarDisplayMode, QString>> GeneralSettingsPane::menuBarOptions()
{
    return {
        {MenuBarDisplayMode::iconOnly, QStringLiteral("Icon only")},
        {MenuBarDisplayMode::iconAndDesktopNumber, QStringLiteral("Icon and Desktop number")},
        {MenuBarDisplayMode::iconAndDesktopName, QStringLiteral("Icon and Desktop name")},
        {MenuBarDisplayMode::iconDesktopNumberAndName, QStringLiteral("Icon, Desktop number, and name")},
    };
}

// Counts only desktops in applySettings mode; an empty desktop list gives 0.
int GeneralSettingsPane::enabledAutomationCount(const AppConfiguration& configuration)
{
    int count = 0;
    for (const DesktopConfiguration& desktop : configuration.desktops) {
        if (desktop.mode == DesktopMode::applySettings) {
            ++count;
        }
    }
    return count;
}

GeneralSettingsPane::GeneralSettingsPane(SettingsViewModel* viewModel, bool showsDoneButton, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("GeneralSettingsPane"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(34, 30, 34, 30);
    page->setSpacing(22);
    // The order of the adds is the order of the cards on screen.
    page->addLayout(buildHeader(showsDoneButton));
    page->addWidget(buildStatusCard());
    page->addWidget(buildAutomationCard());
    page->addWidget(buildPermissionsCard());
    page->addWidget(buildConfigurationCard());
    page->addWidget(buildAdvancedCard());
    page->addStretch(1);
    WheelGuard::guardControlsIn(this);
    connectControls();
    // The syncs run after connectControls. Each blocks the signals of the input it writes, so
    // filling the controls sends nothing back to the view model.
    syncUserSettings();
    syncConfiguration();
    syncPermissions();
    syncTransferMessage();
}

QHBoxLayout* GeneralSettingsPane::buildHeader(bool showsDoneButton)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(6);
    headerText->addWidget(SettingsStyle::makeLabel(QStringLiteral("General"), TextStyle::title, Tint::primary, true));
    headerText->addWidget(SettingsStyle::makeLabel(
        QStringLiteral("Manage automation timing, permissions, and application behavior."), TextStyle::subheadline,
        Tint::secondary, false, true));
    header->addLayout(headerText, 1);
    header->addSpacing(20);
    if (showsDoneButton) {
        // Made only when asked for; clicking it tells the view model to stop showing the global
        // settings.
        m_done = new QPushButton(QStringLiteral("Done"));
        m_done->setDefault(true);
        header->addWidget(m_done, 0, Qt::AlignTop);
        connect(m_done, &QPushButton::clicked, this, [this] { m_viewModel->setShowingGlobalSettings(false); });
    }
    return header;
}

QWidget* GeneralSettingsPane::buildStatusCard()
{
    auto* status = SettingsCard::materialCard(18, 0.08);
    status->setObjectName(QStringLiteral("StatusCard"));
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(18, 18, 18, 18);
    statusRow->setSpacing(14);
    auto* tile = new SettingsCard(
        16, [](const QPalette& colours) { return SettingsStyle::withOpacity(SettingsStyle::color(colours, Tint::accent), 0.14); },
        nullptr);
    tile->setFixedSize(52, 52);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("sparkles.rectangle.stack.fill"), 24, Tint::accent),
                          0, Qt::AlignCenter);
    statusRow->addWidget(tile);
    auto* statusText = new QVBoxLayout;
    statusText->setSpacing(8);
    statusText->addWidget(SettingsStyle::makeLabel(QStringLiteral("Varnulo is Active"), TextStyle::headline));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    // makeChip returns the text label and hands the capsule back through `chip`, with the label
    // not yet placed. Each caller adds the symbol and label in its own order; all three end with
    // the symbol first.
    QWidget* chip = nullptr;
    m_spacesChip = makeChip(chip, QStringLiteral("SpacesChip"));
    chip->layout()->addWidget(m_spacesChip);
    // The spaces label is already in the capsule, so the symbol is inserted at index 0 to come
    // before it. layout() returns a QLayout, which has no insertWidget, hence the cast.
    static_cast<QHBoxLayout*>(chip->layout())->insertWidget(
        0, SettingsStyle::makeSymbolLabel(QStringLiteral("rectangle.on.rectangle"), 12, Tint::secondary));
    chips->addWidget(chip);
    m_automationsChip = makeChip(chip, QStringLiteral("AutomationsChip"));
    static_cast<QHBoxLayout*>(chip->layout())->addWidget(
        SettingsStyle::makeSymbolLabel(QStringLiteral("bolt.fill"), 12, Tint::secondary));
    chip->layout()->addWidget(m_automationsChip);
    chips->addWidget(chip);
    m_permissionsChip = makeChip(chip, QStringLiteral("PermissionsChip"));
    // Kept as a member so syncPermissions can change both the symbol and its tint.
    m_permissionsChipSymbol = SettingsStyle::makeSymbolLabel(QStringLiteral("checkmark.circle.fill"), 12, Tint::green);
    chip->layout()->addWidget(m_permissionsChipSymbol);
    chip->layout()->addWidget(m_permissionsChip);
    chips->addWidget(chip);
    chips->addStretch(1);
    statusText->addLayout(chips);
    statusRow->addLayout(statusText, 1);
    return status;
}

QWidget* GeneralSettingsPane::buildAutomationCard()
{
    QVBoxLayout* automation = nullptr;
    QWidget* card = makeCard(QStringLiteral("Automation"),
                             QStringLiteral("Tune when and how Varnulo applies your workspace behavior."), automation, 20);
    QVBoxLayout* delay = block(automation, QStringLiteral("Automation Delay"));
    delay->addLayout(buildDelayRow());
    // An empty orange hint, shown only when commitDelayField refuses the typed text.
    m_delayHint = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::orange, false, true);
    m_delayHint->setObjectName(QStringLiteral("AutomationDelayHint"));
    m_delayHint->setVisible(false);
    delay->addWidget(m_delayHint);
    delay->addWidget(SettingsStyle::makeLabel(QStringLiteral("Wait time before actions run after changing Spaces."),
                                              TextStyle::caption, Tint::secondary, false, true));
    automation->addWidget(divider());
    // Created before block() so the block's title can name the picker as its buddy.
    m_menuBarPicker = new QComboBox;
    QVBoxLayout* menuBar = block(automation, QStringLiteral("Menu Bar Appearance"), m_menuBarPicker);
    m_menuBarPicker->setObjectName(QStringLiteral("MenuBarAppearancePicker"));
    m_menuBarPicker->setAccessibleName(QStringLiteral("Menu Bar Appearance"));
    m_menuBarPicker->setFixedWidth(300);
    for (const auto& [mode, title] : menuBarOptions()) {
        m_menuBarPicker->addItem(title, static_cast<int>(mode));
    }
    menuBar->addWidget(m_menuBarPicker, 0, Qt::AlignLeft);
    menuBar->addWidget(SettingsStyle::makeLabel(QStringLiteral("Choose how Varnulo appears in the menu bar."),
                                                TextStyle::caption, Tint::secondary, false, true));
    return card;
}

QHBoxLayout* GeneralSettingsPane::buildDelayRow()
{
    auto* delayRow = new QHBoxLayout;
    delayRow->setSpacing(8);
    m_delayField = new QLineEdit;
    m_delayField->setObjectName(QStringLiteral("AutomationDelayField"));
    m_delayField->setAccessibleName(QStringLiteral("Automation Delay"));
    LineFieldAccessible::makeNumberField(m_delayField, 0, 10000, false);
    m_delayField->setFixedWidth(72);
    m_delayField->setAlignment(Qt::AlignRight);
    // No validator: one would drop the keystrokes it dislikes and save what is left ("1.5" as 15).
    // What cannot be read is refused at commit, with a hint.
    delayRow->addWidget(m_delayField);
    auto* stepper = new QVBoxLayout;
    stepper->setSpacing(0);
    m_delayUp = new QToolButton;
    m_delayUp->setObjectName(QStringLiteral("AutomationDelayIncrease"));
    m_delayUp->setAccessibleName(QStringLiteral("Increase Automation Delay"));
    m_delayUp->setToolTip(QStringLiteral("Increase Automation Delay"));
    m_delayUp->setArrowType(Qt::UpArrow);
    m_delayUp->setFixedSize(20, 13);
    // Holding a button repeats the click, and each click steps the stored delay by 50 ms.
    m_delayUp->setAutoRepeat(true);
    m_delayDown = new QToolButton;
    m_delayDown->setObjectName(QStringLiteral("AutomationDelayDecrease"));
    m_delayDown->setAccessibleName(QStringLiteral("Decrease Automation Delay"));
    m_delayDown->setToolTip(QStringLiteral("Decrease Automation Delay"));
    m_delayDown->setArrowType(Qt::DownArrow);
    m_delayDown->setFixedSize(20, 13);
    m_delayDown->setAutoRepeat(true);
    stepper->addWidget(m_delayUp);
    stepper->addWidget(m_delayDown);
    delayRow->addLayout(stepper);
    delayRow->addWidget(SettingsStyle::makeLabel(QStringLiteral("ms"), TextStyle::callout, Tint::secondary));
    delayRow->addStretch(1);
    return delayRow;
}

QWidget* GeneralSettingsPane::buildPermissionsCard()
{
    QVBoxLayout* permissions = nullptr;
    QWidget* card = makeCard(QStringLiteral("Permissions"),
                             QStringLiteral("Varnulo uses macOS permissions to apply your desktop environment automatically."),
                             permissions, 18);
    m_permissionsCard = new PermissionsCard(m_viewModel);
    permissions->addWidget(m_permissionsCard);
    return card;
}

QWidget* GeneralSettingsPane::buildConfigurationCard()
{
    QVBoxLayout* configuration = nullptr;
    QWidget* card = makeCard(QStringLiteral("Configuration"), QStringLiteral("Move your workspace setup between Macs."),
                             configuration, 14);
    auto* transferButtons = new QHBoxLayout;
    transferButtons->setSpacing(12);
    m_export = new QPushButton(QStringLiteral("Export Settings"));
    m_export->setObjectName(QStringLiteral("ExportSettings"));
    SettingsStyle::setButtonSymbol(m_export, QStringLiteral("square.and.arrow.up"));
    m_import = new QPushButton(QStringLiteral("Import Settings"));
    m_import->setObjectName(QStringLiteral("ImportSettings"));
    SettingsStyle::setButtonSymbol(m_import, QStringLiteral("square.and.arrow.down"));
    transferButtons->addWidget(m_export);
    transferButtons->addWidget(m_import);
    transferButtons->addStretch(1);
    configuration->addLayout(transferButtons);
    configuration->addWidget(SettingsStyle::makeLabel(
        QStringLiteral("Imports replace all current settings after validation. Exports and diagnostics stay on this Mac "
                       "unless you share them."),
        TextStyle::caption, Tint::secondary, false, true));
    // The whole row is shown or hidden by syncTransferMessage, according to whether a message
    // exists.
    m_transferRow = new QWidget;
    auto* transferLayout = new QHBoxLayout(m_transferRow);
    transferLayout->setContentsMargins(0, 0, 0, 0);
    transferLayout->setSpacing(6);
    transferLayout->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("checkmark.circle"), 12, Tint::secondary));
    m_transferText = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::secondary, false, true);
    m_transferText->setObjectName(QStringLiteral("TransferMessage"));
    transferLayout->addWidget(m_transferText, 1);
    configuration->addWidget(m_transferRow);
    return card;
}

QWidget* GeneralSettingsPane::buildAdvancedCard()
{
    auto* advanced = SettingsCard::materialCard(18, 0.08);
    advanced->setObjectName(QStringLiteral("AdvancedCard"));
    auto* advancedLayout = new QVBoxLayout(advanced);
    advancedLayout->setContentsMargins(18, 18, 18, 18);
    advancedLayout->setSpacing(0);
    m_advancedHeader = new SettingsDisclosureHeader(QStringLiteral("slider.horizontal.3"), QStringLiteral("Advanced"),
                                                    QStringLiteral("Diagnostics and support tools."));
    m_advancedHeader->button()->setObjectName(QStringLiteral("AdvancedDisclosure"));
    advancedLayout->addWidget(m_advancedHeader);
    m_advancedContent = new QWidget;
    auto* advancedContent = new QVBoxLayout(m_advancedContent);
    advancedContent->setContentsMargins(0, 12, 0, 0);
    advancedContent->setSpacing(16);
    advancedContent->addWidget(divider());
    QVBoxLayout* diagnostics = block(advancedContent, QStringLiteral("Diagnostics"));
    m_diagnostics = new QPushButton(QStringLiteral("Open Diagnostics"));
    m_diagnostics->setObjectName(QStringLiteral("OpenDiagnostics"));
    SettingsStyle::setButtonSymbol(m_diagnostics, QStringLiteral("list.bullet.rectangle"));
    diagnostics->addWidget(m_diagnostics, 0, Qt::AlignLeft);
    diagnostics->addWidget(SettingsStyle::makeLabel(
        QStringLiteral("Review local logs when troubleshooting automation behavior."), TextStyle::caption,
        Tint::secondary, false, true));
    advancedContent->addWidget(divider());
    QVBoxLayout* crash = block(advancedContent, QStringLiteral("Crash Reports"));
    m_crashReports = new QCheckBox;
    m_crashReports->setObjectName(QStringLiteral("CrashReportsSwitch"));
    m_crashReports->setAccessibleName(QStringLiteral("Crash Reports"));
    crash->addWidget(m_crashReports);
    crash->addWidget(SettingsStyle::makeLabel(
        QStringLiteral("Send privacy-scrubbed crash reports for direct-download Release builds."), TextStyle::caption,
        Tint::secondary, false, true));
    // Hidden at first; only the header's toggledByUser signal shows or hides it.
    m_advancedContent->setVisible(false);
    advancedLayout->addWidget(m_advancedContent);
    return advanced;
}

void GeneralSettingsPane::connectControls()
{
    // Return or leaving the field commits. commitDelayField returns at once when the text still
    // equals the shown delay.
    connect(m_delayField, &QLineEdit::editingFinished, this, &GeneralSettingsPane::commitDelayField);
    // A text an assistive tool sets comes without textEdited (and the field's own texts are set
    // with its signals blocked), and a text dropped on the field leaves the focus elsewhere, so no
    // Return or leaving the field would enter it: either is entered at once, as typing it and
    // pressing Return would.
    connect(m_delayField, &QLineEdit::textEdited, this, [this] { m_delayTyped = true; });
    connect(m_delayField, &QLineEdit::textChanged, this, [this] {
        // std::exchange reads the flag and clears it on every change. For example, typing "15"
        // sets the flag and the field is being typed in, so nothing is committed until
        // editingFinished. A text set by an assistive tool arrives with the flag false and is
        // committed at once.
        if (!std::exchange(m_delayTyped, false) || !SettingsStyle::isBeingTypedIn(m_delayField)) {
            commitDelayField();
        }
    });
    connect(m_delayUp, &QToolButton::clicked, this, [this] { stepDelay(1); });
    connect(m_delayDown, &QToolButton::clicked, this, [this] { stepDelay(-1); });
    // activated fires only on a choice in the popup, not on setCurrentIndex, and the setter runs
    // only when the mode differs from the stored one.
    connect(m_menuBarPicker, &QComboBox::activated, this, [this](int index) {
        const auto mode = static_cast<MenuBarDisplayMode>(m_menuBarPicker->itemData(index).toInt());
        if (mode != m_viewModel->userSettings().menuBarDisplayMode) {
            m_viewModel->setMenuBarDisplayMode(mode);
        }
    });
    // Export and import return tasks; detach runs them without the click handler waiting for the
    // file dialog.
    connect(m_export, &QPushButton::clicked, this, [this] { detach(m_viewModel->exportConfiguration()); });
    connect(m_import, &QPushButton::clicked, this, [this] { detach(m_viewModel->importConfiguration()); });
    connect(m_diagnostics, &QPushButton::clicked, this, [this] { m_viewModel->openDiagnostics(); });
    // toggled also fires on setChecked, which is why syncUserSettings blocks the box's signals
    // while it sets it.
    connect(m_crashReports, &QCheckBox::toggled, this,
            [this](bool checked) { m_viewModel->setCrashReportingEnabled(checked); });
    connect(m_advancedHeader, &SettingsDisclosureHeader::toggledByUser, this,
            [this](bool expanded) { m_advancedContent->setVisible(expanded); });
    // The view model's changes reach the page only through these four sync methods.
    connect(m_viewModel, &SettingsViewModel::userSettingsChanged, this, &GeneralSettingsPane::syncUserSettings);
    connect(m_viewModel, &SettingsViewModel::configurationChanged, this, &GeneralSettingsPane::syncConfiguration);
    connect(m_viewModel, &SettingsViewModel::permissionSummaryChanged, this, &GeneralSettingsPane::syncPermissions);
    connect(m_viewModel, &SettingsViewModel::configurationTransferMessageChanged, this,
            &GeneralSettingsPane::syncTransferMessage);
}

// The object name is the title plus "Card", e.g. "Automation" gives "AutomationCard". `content`
// receives the empty layout under the header, into which the caller puts its controls.
QWidget* GeneralSettingsPane::makeCard(const QString& title, const QString& subtitle, QVBoxLayout*& content,
                                       int contentSpacing)
{
    auto* card = SettingsCard::materialCard(18, 0.08);
    card->setObjectName(title + QStringLiteral("Card"));
    card->setAccessibleName(title);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(18);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(SettingsStyle::makeLabel(title, TextStyle::headline));
    header->addWidget(SettingsStyle::makeLabel(subtitle, TextStyle::caption, Tint::secondary, false, true));
    layout->addLayout(header);
    content = new QVBoxLayout;
    content->setSpacing(contentSpacing);
    layout->addLayout(content);
    return card;
}

// A capsule with the base colour fill and a 6% outline. The returned label carries `objectName` so
// it can be found by name.
QLabel* GeneralSettingsPane::makeChip(QWidget*& chip, const QString& objectName)
{
    auto* capsule = new SettingsCard(
        11, [](const QPalette& colours) { return colours.color(QPalette::Base); },
        [](const QPalette& colours) { return SettingsStyle::outline(colours, 0.06); });
    auto* layout = new QHBoxLayout(capsule);
    layout->setContentsMargins(9, 5, 9, 5);
    layout->setSpacing(5);
    chip = capsule;
    auto* text = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::secondary);
    text->setObjectName(objectName);
    return text;
}

void GeneralSettingsPane::commitDelayField()
{
    // Return, Tab or closing the window over the delay the field showed: nothing was entered.
    if (m_delayField->text() == m_shownDelay) {
        return;
    }
    // Trimmed, so " 250 " reads as 250. The comparison above uses the untrimmed text, so added
    // spaces count as an entry.
    const QString typed = m_delayField->text().trimmed();
    const std::optional<qint64> value = SettingsNumberText::readWhole(typed);
    // An empty optional from readWhole is taken as text that cannot be read.
    if (!value) {
        // Nothing is saved that was not entered: the field goes back to the stored delay and says why.
        m_delayHint->setText(QStringLiteral("\u201C%1\u201D was not saved: enter a whole number of milliseconds from 0 to 10000.")
                                 .arg(typed.left(40)));
        m_delayHint->setVisible(true);
        showStoredDelay();
        return;
    }
    m_delayHint->setVisible(false);
    // A readable value out of range is clamped to the UserSettings bounds rather than refused.
    const qint64 clamped = std::clamp<qint64>(*value, UserSettings::minimumPostSwitchDelayMilliseconds,
                                              UserSettings::maximumPostSwitchDelayMilliseconds);
    // The setter runs only on a real change, so re-entering the stored value sends no change.
    if (clamped != m_viewModel->userSettings().postSwitchDelayMilliseconds) {
        m_viewModel->setPostSwitchDelayMilliseconds(clamped);
    }
    // Shows the clamped value also when nothing changed.
    showStoredDelay();
}

void GeneralSettingsPane::stepDelay(int steps)
{
    m_delayHint->setVisible(false);
    // Steps 50 ms from the stored delay, not from the field's text, so a half-typed value is
    // dropped. For example, a stored 300 stepped up once gives 350, then clamped to the bounds.
    const qint64 value = std::clamp<qint64>(m_viewModel->userSettings().postSwitchDelayMilliseconds + 50 * steps,
                                            UserSettings::minimumPostSwitchDelayMilliseconds,
                                            UserSettings::maximumPostSwitchDelayMilliseconds);
    if (value != m_viewModel->userSettings().postSwitchDelayMilliseconds) {
        m_viewModel->setPostSwitchDelayMilliseconds(value);
    }
    // The stepper sets the delay: it shows in the field also over what was typed there.
    showStoredDelay();
}

void GeneralSettingsPane::syncUserSettings()
{
    const UserSettings& settings = m_viewModel->userSettings();
    // What the user is typing stays until it is committed.
    if (m_delayField->text() == m_shownDelay || !SettingsStyle::isBeingTypedIn(m_delayField)) {
        showStoredDelay();
    }
    // findData gives -1 for a mode missing from menuBarOptions, and setCurrentIndex(-1) then shows
    // no choice.
    const int index = m_menuBarPicker->findData(static_cast<int>(settings.menuBarDisplayMode));
    if (index != m_menuBarPicker->currentIndex()) {
        // Blocked so a listener of the picker's index signals does not see the sync as a change.
        const QSignalBlocker blocker(m_menuBarPicker);
        m_menuBarPicker->setCurrentIndex(index);
    }
    if (m_crashReports->isChecked() != settings.crashReportingEnabled) {
        // Blocked so toggled does not send the value straight back through
        // setCrashReportingEnabled.
        const QSignalBlocker blocker(m_crashReports);
        m_crashReports->setChecked(settings.crashReportingEnabled);
    }
}

void GeneralSettingsPane::showStoredDelay()
{
    // Updated even when the field already shows this text, so the next commit compares against the
    // latest stored delay.
    m_shownDelay = SettingsNumberText::wholeText(m_viewModel->userSettings().postSwitchDelayMilliseconds);
    if (m_delayField->text() != m_shownDelay) {
        // Blocked so textChanged does not run the commit handler on a text that came from the
        // store.
        const QSignalBlocker blocker(m_delayField);
        m_delayField->setText(m_shownDelay);
    }
}

void GeneralSettingsPane::syncConfiguration()
{
    const AppConfiguration& configuration = m_viewModel->configuration();
    // The number of configured desktops in the configuration.
    m_spacesChip->setText(QStringLiteral("%1 Spaces").arg(configuration.desktops.size()));
    m_automationsChip->setText(QStringLiteral("%1 automations enabled").arg(enabledAutomationCount(configuration)));
}

void GeneralSettingsPane::syncPermissions()
{
    const PermissionSummary& summary = m_viewModel->permissionSummary();
    m_permissionsChip->setText(PermissionsCard::permissionStatusLabel(summary));
    // The tint for the summary is applied to both the chip's text and its symbol, so the two
    // always match.
    SettingsStyle::setLabelTint(m_permissionsChip, PermissionsCard::permissionTint(summary));
    SettingsStyle::setSymbol(m_permissionsChipSymbol, PermissionsCard::permissionSymbolName(summary), 12,
                             PermissionsCard::permissionTint(summary));
}

void GeneralSettingsPane::syncTransferMessage()
{
    const OptionalText& message = m_viewModel->configurationTransferMessage();
    // With no message the row is hidden and its text emptied.
    m_transferRow->setVisible(message.has_value());
    m_transferText->setText(message.value_or(QString()));
}

} // namespace varnulo
