/*
 * Builds the General pane's permissions card and keeps it in step with the view model's permission
 * summary. The static helpers turn a PermissionSummary into the overall label, symbol, tint, title
 * and message, and the first three rank the two permissions through overall(). The constructor
 * builds every widget once, wires the buttons to view-model calls, then runs sync(). sync() runs
 * again on each permissionSummaryChanged and pushes the summary into the header labels and both
 * permission rows.
 */
#include "Settings/PermissionsCard.h"

#include "App/SystemPermissionRequester.h"
#include "Settings/SettingsViewModel.h"
#include "Support/Detach.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

namespace {

// The overall ranking, worst first: any missing permission outranks any unknown one.
enum class Overall { attention, review, ready };

// Takes the worse of the two states, so Accessibility unknown with Automation missing gives
// attention, not review.
Overall overall(const PermissionSummary& summary)
{
    const auto a = summary.accessibility.state;
    const auto b = summary.automationSystemEvents.state;
    if (a == PermissionStatusState::missing || b == PermissionStatusState::missing) {
        return Overall::attention;
    }
    if (a == PermissionStatusState::unknown || b == PermissionStatusState::unknown) {
        return Overall::review;
    }
    return Overall::ready;
}

// The per-row symbol; the empty string after the switch is returned only for a value that matches
// no case.
QString stateSymbol(PermissionStatusState state)
{
    switch (state) {
    case PermissionStatusState::granted:
        return QStringLiteral("checkmark.circle.fill");
    case PermissionStatusState::missing:
        return QStringLiteral("exclamationmark.triangle.fill");
    case PermissionStatusState::unknown:
        return QStringLiteral("questionmark.circle.fill");
    }
    return {};
}

// Unknown shares the secondary tint with the fallback, so only granted and missing get a colour of
// their own.
Tint stateTint(PermissionStatusState state)
{
    switch (state) {
    case PermissionStatusState::granted:
        return Tint::green;
    case PermissionStatusState::missing:
        return Tint::orange;
    case PermissionStatusState::unknown:
        return Tint::secondary;
    }
    return Tint::secondary;
}

// A parentless frame; the layout it is added to hands it to the card once that layout sits on the
// card.
QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

} // namespace

// Reads the same ranking as the symbol and tint, so the three always describe one overall state.
QString PermissionsCard::permissionStatusLabel(const PermissionSummary& summary)
{
    switch (overall(summary)) {
    case Overall::attention:
        return QStringLiteral("Needs Attention");
    case Overall::review:
        return QStringLiteral("Needs Review");
    case Overall::ready:
        return QStringLiteral("Permissions Ready");
    }
    return {};
}

// Review uses a circled exclamation mark here, while a single unknown row uses a question mark.
QString PermissionsCard::permissionSymbolName(const PermissionSummary& summary)
{
    switch (overall(summary)) {
    case Overall::attention:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Overall::review:
        return QStringLiteral("exclamationmark.circle.fill");
    case Overall::ready:
        return QStringLiteral("checkmark.circle.fill");
    }
    return {};
}

SettingsStyle::Tint PermissionsCard::permissionTint(const PermissionSummary& summary)
{
    switch (overall(summary)) {
    case Overall::attention:
        return Tint::orange;
    case Overall::review:
        return Tint::secondary;
    case Overall::ready:
        return Tint::green;
    }
    return Tint::secondary;
}

// Checks run in a fixed order: Accessibility missing, Automation missing, Automation unknown, then
// Accessibility unknown. Example: both missing gives "Accessibility Access Needed", and
// Accessibility unknown with Automation missing gives "Automation Access Needed".
QString PermissionsCard::cardTitle(const PermissionSummary& summary)
{
    const auto a = summary.accessibility.state;
    const auto b = summary.automationSystemEvents.state;
    if (a == PermissionStatusState::missing) {
        return QStringLiteral("Accessibility Access Needed");
    }
    if (b == PermissionStatusState::missing) {
        return QStringLiteral("Automation Access Needed");
    }
    if (b == PermissionStatusState::unknown) {
        return QStringLiteral("Automation Access Needs Review");
    }
    if (a == PermissionStatusState::unknown) {
        return QStringLiteral("Permissions Need Review");
    }
    return QStringLiteral("Permissions Ready");
}

QString PermissionsCard::cardMessage(const PermissionSummary& summary)
{
    // A tool or file in the way is the reason to name, not a consent that was never asked for.
    QStringList problems;
    // Accessibility first, then Automation, so reported problems join in that order.
    for (const PermissionStatus* status : {&summary.accessibility, &summary.automationSystemEvents}) {
        // A granted permission's problem is never shown; for the others the status message wins
        // over the problem text when both are set.
        if (status->state != PermissionStatusState::granted && status->problem) {
            problems.append(status->message.value_or(*status->problem));
        }
    }
    if (!problems.isEmpty()) {
        // Example: problems "A." and "B." give "A. B. Then check again.", which replaces every
        // state-based sentence below.
        return problems.join(QLatin1Char(' ')) + QStringLiteral(" Then check again.");
    }
    const auto a = summary.accessibility.state;
    const auto b = summary.automationSystemEvents.state;
    // With no problems reported, the sentences follow the same order as cardTitle, and both
    // missing get one combined sentence.
    if (a == PermissionStatusState::missing) {
        return b == PermissionStatusState::missing
            ? QStringLiteral("Grant Accessibility and Automation access, then check again.")
            : QStringLiteral("Grant Accessibility access, then check again.");
    }
    if (b == PermissionStatusState::missing) {
        return QStringLiteral("Grant Automation access to System Events, then check again.");
    }
    if (b == PermissionStatusState::unknown) {
        return QStringLiteral(
            "Open Automation settings, confirm Varnulo is enabled for System Events, then check again.");
    }
    if (a == PermissionStatusState::unknown) {
        return QStringLiteral("Review the permission rows below before relying on automatic workspace changes.");
    }
    return QStringLiteral("Accessibility and Automation access for System Events are granted.");
}

// Unknown is shown as "Needs Review", matching the overall label's wording.
QString PermissionsCard::stateWord(PermissionStatusState state)
{
    switch (state) {
    case PermissionStatusState::granted:
        return QStringLiteral("Granted");
    case PermissionStatusState::missing:
        return QStringLiteral("Missing");
    case PermissionStatusState::unknown:
        return QStringLiteral("Needs Review");
    }
    return {};
}

// Widgets are created once here; only their text, symbols, tints and button visibility change
// afterwards.
PermissionsCard::PermissionsCard(SettingsViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("PermissionsCard"));
    auto* column = new QVBoxLayout(this);
    // Zero margins, so the padding around the card is left to whatever holds it.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(14);
    // A neutral question mark until sync() sets the real symbol at the end of the constructor.
    m_symbol = SettingsStyle::makeSymbolLabel(QStringLiteral("questionmark.circle.fill"), 23, Tint::secondary);
    // A fixed width keeps the text column from shifting when sync() swaps in a different symbol.
    m_symbol->setFixedWidth(30);
    summaryRow->addWidget(m_symbol, 0, Qt::AlignTop);
    auto* summaryText = new QVBoxLayout;
    summaryText->setSpacing(5);
    // Title, status and message start empty and are filled by sync().
    m_title = SettingsStyle::makeLabel(QString(), TextStyle::headline);
    m_title->setObjectName(QStringLiteral("PermissionsTitle"));
    m_statusLabel = SettingsStyle::makeLabel(QString(), TextStyle::subheadline, Tint::secondary);
    m_statusLabel->setObjectName(QStringLiteral("PermissionsStatus"));
    m_message = SettingsStyle::makeLabel(QString(), TextStyle::callout, Tint::secondary, false, true);
    m_message->setObjectName(QStringLiteral("PermissionsMessage"));
    summaryText->addWidget(m_title);
    summaryText->addWidget(m_statusLabel);
    summaryText->addWidget(m_message);
    // Stretch 1 gives the text column all the width the symbol does not take.
    summaryRow->addLayout(summaryText, 1);
    column->addLayout(summaryRow);

    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    // makeRow fills m_accessibility's pointers; the object names and connections below dereference
    // them, so they must come after these calls.
    rows->addLayout(makeRow(m_accessibility, QStringLiteral("Accessibility"),
                            QStringLiteral("Lets Varnulo observe and apply desktop changes reliably."),
                            QStringLiteral("Open Accessibility Settings")));
    rows->addWidget(divider());
    rows->addLayout(makeRow(m_automation, QStringLiteral("Automation: System Events"),
                            QStringLiteral("Lets Varnulo run AppleScript-backed actions for Dock, menu bar, and "
                                           "appearance settings."),
                            QStringLiteral("Open Automation Settings")));
    column->addLayout(rows);

    column->addWidget(SettingsStyle::makeLabel(
        QStringLiteral("Custom AppleScripts may ask for additional Automation access if they control apps other than "
                       "System Events."),
        TextStyle::caption, Tint::secondary, false, true));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_check = new QPushButton(QStringLiteral("Check Permissions"));
    m_check->setObjectName(QStringLiteral("CheckPermissions"));
    SettingsStyle::setButtonSymbol(m_check, QStringLiteral("arrow.clockwise"));
    m_details = new QPushButton(QStringLiteral("Details"));
    m_details->setObjectName(QStringLiteral("PermissionsDetails"));
    m_details->setAccessibleName(QStringLiteral("Permission details"));
    actions->addWidget(m_check);
    actions->addWidget(m_details);
    // The stretch keeps both action buttons packed at the left.
    actions->addStretch(1);
    column->addLayout(actions);

    m_accessibility.button->setObjectName(QStringLiteral("OpenAccessibilitySettings"));
    m_automation.button->setObjectName(QStringLiteral("OpenAutomationSettings"));
    // The card is the connection context, so these connections end when the card is destroyed.
    connect(m_accessibility.button, &QPushButton::clicked, this, [this] { m_viewModel->openAccessibilitySettings(); });
    connect(m_automation.button, &QPushButton::clicked, this,
            [this] { detach(m_viewModel->requestAutomationPermission()); });
    connect(m_check, &QPushButton::clicked, this, [this] { detach(m_viewModel->refreshPermissions()); });
    // The card only raises the view model's flag; showing the details sheet is left to whatever
    // watches that flag.
    connect(m_details, &QPushButton::clicked, this, [this] { m_viewModel->setShowingPermissionDetails(true); });
    // Connected before the first sync(), so no summary change after the constructor is missed.
    connect(m_viewModel, &SettingsViewModel::permissionSummaryChanged, this, &PermissionsCard::sync);
    sync();
}

QLayout* PermissionsCard::makeRow(PermissionRow& row, const QString& title, const QString& description,
                                  const QString& buttonText)
{
    // A layout, not a widget: only nested layouts pass the wrapping text's height for the width
    // on, so the rows never squeeze their three lines into one another.
    auto* layout = new QHBoxLayout;
    layout->setSpacing(12);
    // The same question-mark placeholder as the header, replaced by syncRow.
    row.symbol = SettingsStyle::makeSymbolLabel(QStringLiteral("questionmark.circle.fill"), 18, Tint::secondary);
    row.symbol->setFixedWidth(24);
    layout->addWidget(row.symbol, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(SettingsStyle::makeLabel(title, TextStyle::subheadline, Tint::primary, true));
    row.state = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::secondary);
    row.text = SettingsStyle::makeLabel(description, TextStyle::caption, Tint::secondary, false, true);
    // Kept so syncRow can restore the description when the status carries no message.
    row.description = description;
    text->addWidget(row.state);
    text->addWidget(row.text);
    layout->addLayout(text, 1);
    row.button = new QPushButton(buttonText);
    SettingsStyle::setButtonSymbol(row.button, QStringLiteral("arrow.up.forward.app"));
    layout->addWidget(row.button, 0, Qt::AlignTop);
    return layout;
}

void PermissionsCard::syncRow(PermissionRow& row, const PermissionStatus& status)
{
    SettingsStyle::setSymbol(row.symbol, stateSymbol(status.state), 18, stateTint(status.state));
    row.state->setText(stateWord(status.state));
    SettingsStyle::setLabelTint(row.state, stateTint(status.state));
    // An empty message counts as none, so the row falls back to its description and never goes
    // blank.
    row.text->setText(status.message && !status.message->isEmpty() ? *status.message : row.description);
    // The fix button shows for missing and unknown states alike; only granted hides it.
    row.button->setVisible(status.state != PermissionStatusState::granted);
}

void PermissionsCard::sync()
{
    // Read fresh from the view model on each call, so sync() always shows the latest summary.
    const PermissionSummary& summary = m_viewModel->permissionSummary();
    SettingsStyle::setSymbol(m_symbol, permissionSymbolName(summary), 23, permissionTint(summary));
    m_title->setText(cardTitle(summary));
    m_statusLabel->setText(permissionStatusLabel(summary));
    // The same tint colours the header symbol and the status label.
    SettingsStyle::setLabelTint(m_statusLabel, permissionTint(summary));
    m_message->setText(cardMessage(summary));
    syncRow(m_accessibility, summary.accessibility);
    syncRow(m_automation, summary.automationSystemEvents);
}

} // namespace varnulo
