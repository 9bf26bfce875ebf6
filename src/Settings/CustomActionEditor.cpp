#include "Settings/CustomActionEditor.h"

#include "Settings/ElidedLabel.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsNumberText.h"
#include "Settings/SettingsStyle.h"
#include "Settings/SettingsViewModel.h"
#include "Support/Detach.h"
#include "Support/PlainText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

namespace {

constexpr double defaultTimeoutSeconds = 30.0;

QToolButton* iconButton(const QString& symbol, const QString& name, Tint tint = Tint::secondary)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    SettingsStyle::setButtonSymbol(button, symbol, tint, 15);
    return button;
}

QWidget* segmented(QButtonGroup* group, const QString& accessibleName, const QList<QPair<int, QString>>& options)
{
    auto* holder = new QWidget;
    holder->setAccessibleName(accessibleName);
    // Radio buttons drawn as segments: one choice of several, and assistive tools say so. The chosen
    // segment is filled with the palette's accent: a sunken frame alone is hard to tell apart in a
    // dark palette.
    holder->setStyleSheet(QStringLiteral(
        "QRadioButton { padding: 3px 12px; spacing: 0px; border: 1px solid palette(mid); "
        "background: palette(button); color: palette(button-text); }"
        "QRadioButton::indicator { width: 0px; height: 0px; image: none; border: none; background: none; }"
        "QRadioButton:hover { background: palette(midlight); }"
        "QRadioButton:checked { background: palette(highlight); color: palette(highlighted-text); "
        "border-color: palette(highlight); }"
        "QRadioButton:focus { border: 1px solid palette(highlight); }"
        "QRadioButton:checked:focus { border: 1px solid palette(text); }"
        "QRadioButton:disabled { color: palette(mid); }"));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group->setExclusive(true);
    for (const auto& [id, title] : options) {
        auto* button = new QRadioButton(title);
        button->setAccessibleName(accessibleName + QStringLiteral(": ") + title);
        group->addButton(button, id);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return holder;
}

QLabel* rowLabel(const QString& text)
{
    auto* label = SettingsStyle::makeLabel(text, TextStyle::body, Tint::secondary);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 5, 0, 0);
    return label;
}

Tint statusTint(ActionStatus status)
{
    switch (status) {
    case ActionStatus::success:
        return Tint::green;
    case ActionStatus::skipped:
    case ActionStatus::cancelled:
        return Tint::secondary;
    default:
        return Tint::orange;
    }
}

QString statusSymbol(ActionStatus status)
{
    switch (status) {
    case ActionStatus::skipped:
        return QStringLiteral("minus.circle");
    case ActionStatus::success:
        return QStringLiteral("checkmark.circle");
    case ActionStatus::cancelled:
        return QStringLiteral("xmark.circle");
    default:
        return QStringLiteral("exclamationmark.triangle");
    }
}

} // namespace

QString CustomActionEditor::summaryText(const CustomActionConfiguration& action)
{
    switch (action.type) {
    case CustomActionType::shellCommand:
        return action.command.isEmpty() ? QStringLiteral("Runs a command when this Space becomes active.") : action.command;
    case CustomActionType::appleScript:
        return action.command.isEmpty() ? QStringLiteral("Runs AppleScript when this Space becomes active.")
                                        : QStringLiteral("AppleScript automation");
    case CustomActionType::shortcut:
        return action.command.isEmpty() ? QStringLiteral("Runs a Shortcut when this Space becomes active.")
                                        : QStringLiteral("Shortcut: ") + action.command;
    }
    return {};
}

QString CustomActionEditor::typeSymbol(CustomActionType type)
{
    switch (type) {
    case CustomActionType::shellCommand:
        return QStringLiteral("terminal");
    case CustomActionType::appleScript:
        return QStringLiteral("scroll");
    case CustomActionType::shortcut:
        return QStringLiteral("square.stack.3d.up");
    }
    return {};
}

QString CustomActionEditor::commandLabel(CustomActionType type)
{
    switch (type) {
    case CustomActionType::shellCommand:
        return QStringLiteral("Command");
    case CustomActionType::appleScript:
        return QStringLiteral("Script");
    case CustomActionType::shortcut:
        return QStringLiteral("Shortcut name");
    }
    return {};
}

QString CustomActionEditor::statusTitle(ActionStatus status)
{
    switch (status) {
    case ActionStatus::skipped:
        return QStringLiteral("Skipped");
    case ActionStatus::success:
        return QStringLiteral("Finished");
    case ActionStatus::failed:
        return QStringLiteral("Failed");
    case ActionStatus::permissionDenied:
        return QStringLiteral("Permission needed");
    case ActionStatus::unavailable:
        return QStringLiteral("Unavailable");
    case ActionStatus::cancelled:
        return QStringLiteral("Cancelled");
    case ActionStatus::timedOut:
        return QStringLiteral("Timed out");
    case ActionStatus::verificationFailed:
        return QStringLiteral("Verification failed");
    case ActionStatus::terminationFailed:
        return QStringLiteral("Termination failed");
    }
    return {};
}

QString CustomActionEditor::firstLines(const QString& text, int count)
{
    // A final newline ends the last line; it does not start an empty one.
    const QStringList lines = (text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text).split(QLatin1Char('\n'));
    return lines.mid(0, count).join(QLatin1Char('\n'));
}

CustomActionEditor::CustomActionEditor(SettingsViewModel* viewModel, DesktopConfigurationID desktopID, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_desktopID(desktopID)
{
    setObjectName(QStringLiteral("CustomActionEditor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = SettingsCard::materialCard(16, 0.06);
    outer->addWidget(m_card);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);
    buildHeader(column);
    buildBody(column);
    m_body->setVisible(false);
}

void CustomActionEditor::buildHeader(QVBoxLayout* column)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_expand = iconButton(QStringLiteral("chevron.right"), QStringLiteral("Show details"));
    m_expand->setObjectName(QStringLiteral("ExpandAction"));
    header->addWidget(m_expand);
    m_enabled = new QCheckBox;
    m_enabled->setObjectName(QStringLiteral("ActionEnabled"));
    m_enabled->setAccessibleName(QStringLiteral("Enabled"));
    m_enabled->setToolTip(QStringLiteral("Enabled"));
    header->addWidget(m_enabled);
    m_iconTile = new SettingsCard(9, nullptr, nullptr);
    m_iconTile->setFixedSize(34, 34);
    auto* tileLayout = new QVBoxLayout(m_iconTile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_icon = SettingsStyle::makeSymbolLabel(QStringLiteral("terminal"), 15, Tint::accent);
    tileLayout->addWidget(m_icon, 0, Qt::AlignCenter);
    header->addWidget(m_iconTile);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    // A long name is cut with "…" rather than widening the card past its pane.
    m_nameLabel = new ElidedLabel;
    m_nameLabel->setFont(SettingsStyle::font(TextStyle::callout, true));
    m_summaryLabel = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::secondary);
    m_summaryLabel->setObjectName(QStringLiteral("ActionSummary"));
    m_summaryLabel->setMinimumWidth(40);
    m_summaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(m_nameLabel);
    text->addWidget(m_summaryLabel);
    header->addLayout(text, 1);
    m_moveUp = iconButton(QStringLiteral("chevron.up"), QStringLiteral("Move up"));
    m_moveDown = iconButton(QStringLiteral("chevron.down"), QStringLiteral("Move down"));
    m_delete = iconButton(QStringLiteral("trash"), QStringLiteral("Delete"), Tint::orange);
    m_moveUp->setObjectName(QStringLiteral("MoveActionUp"));
    m_moveDown->setObjectName(QStringLiteral("MoveActionDown"));
    m_delete->setObjectName(QStringLiteral("DeleteAction"));
    header->addWidget(m_moveUp);
    header->addWidget(m_moveDown);
    header->addWidget(m_delete);
    column->addLayout(header);

    connect(m_expand, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // State changes rather than clicks, so that an assistive tool's toggle saves too; syncs from
    // the model block these signals.
    connect(m_enabled, &QCheckBox::toggled, this,
            [this](bool checked) { change([checked](CustomActionConfiguration& action) { action.isEnabled = checked; }); });
    connect(m_moveUp, &QToolButton::clicked, this, [this] {
        detach(m_viewModel->moveCustomAction(m_desktopID, m_action.id, CustomActionMoveDirection::up));
    });
    connect(m_moveDown, &QToolButton::clicked, this, [this] {
        detach(m_viewModel->moveCustomAction(m_desktopID, m_action.id, CustomActionMoveDirection::down));
    });
    connect(m_delete, &QToolButton::clicked, this, [this] { emit deleteRequested(m_action.id); });
}

void CustomActionEditor::buildBody(QVBoxLayout* column)
{
    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 10, 0, 0);
    body->setSpacing(12);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    int row = 0;

    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("ActionNameField"));
    m_nameField->setPlaceholderText(QStringLiteral("Name"));
    m_nameField->setAccessibleName(QStringLiteral("Name"));
    grid->addWidget(rowLabel(QStringLiteral("Name")), row, 0);
    grid->addWidget(m_nameField, row++, 1);

    m_typeGroup = new QButtonGroup(this);
    grid->addWidget(rowLabel(QStringLiteral("Type")), row, 0);
    grid->addWidget(segmented(m_typeGroup, QStringLiteral("Type"),
                              {{static_cast<int>(CustomActionType::shellCommand), QStringLiteral("Shell")},
                               {static_cast<int>(CustomActionType::appleScript), QStringLiteral("AppleScript")},
                               {static_cast<int>(CustomActionType::shortcut), QStringLiteral("Shortcut")}}),
                    row++, 1);

    m_commandLabel = rowLabel(QStringLiteral("Command"));
    m_command = new QPlainTextEdit;
    m_command->setObjectName(QStringLiteral("ActionCommandEditor"));
    m_command->setAccessibleName(QStringLiteral("Command"));
    m_command->setFont(SettingsStyle::font(TextStyle::body, false, true));
    m_command->setTabChangesFocus(true);
    m_command->setFrameShape(QFrame::Box);
    m_command->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); }"));
    grid->addWidget(m_commandLabel, row, 0);
    grid->addWidget(m_command, row++, 1);

    auto* directoryColumn = new QVBoxLayout;
    directoryColumn->setSpacing(4);
    m_workingDirectory = new QLineEdit;
    m_workingDirectory->setObjectName(QStringLiteral("ActionWorkingDirectoryField"));
    m_workingDirectory->setPlaceholderText(QStringLiteral("Optional"));
    m_workingDirectory->setAccessibleName(QStringLiteral("Working directory"));
    directoryColumn->addWidget(m_workingDirectory);
    m_workingDirectoryHint = SettingsStyle::makeLabel(workingDirectoryHint, TextStyle::caption, Tint::orange, false, true);
    m_workingDirectoryHint->setObjectName(QStringLiteral("WorkingDirectoryHint"));
    directoryColumn->addWidget(m_workingDirectoryHint);
    grid->addWidget(rowLabel(QStringLiteral("Working directory")), row, 0);
    grid->addLayout(directoryColumn, row++, 1);

    auto* timeoutRow = new QHBoxLayout;
    timeoutRow->setSpacing(8);
    m_timeout = new QLineEdit;
    m_timeout->setObjectName(QStringLiteral("ActionTimeoutField"));
    m_timeout->setPlaceholderText(QStringLiteral("Seconds"));
    m_timeout->setAccessibleName(QStringLiteral("Timeout"));
    m_timeout->setFixedWidth(90);
    // No validator: it would drop the keystrokes it dislikes ("1e999" became 1999). What cannot be
    // read is refused at commit, with a hint.
    timeoutRow->addWidget(m_timeout);
    timeoutRow->addWidget(SettingsStyle::makeLabel(QStringLiteral("seconds"), TextStyle::body, Tint::secondary));
    m_defaultTimeout = iconButton(QStringLiteral("xmark.circle"), QStringLiteral("Use default timeout"));
    m_defaultTimeout->setObjectName(QStringLiteral("UseDefaultTimeout"));
    timeoutRow->addWidget(m_defaultTimeout);
    timeoutRow->addStretch(1);
    auto* timeoutColumn = new QVBoxLayout;
    timeoutColumn->setSpacing(4);
    timeoutColumn->addLayout(timeoutRow);
    m_timeoutHint = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::orange, false, true);
    m_timeoutHint->setObjectName(QStringLiteral("TimeoutHint"));
    m_timeoutHint->setVisible(false);
    timeoutColumn->addWidget(m_timeoutHint);
    grid->addWidget(rowLabel(QStringLiteral("Timeout")), row, 0);
    grid->addLayout(timeoutColumn, row++, 1);

    m_runGroup = new QButtonGroup(this);
    grid->addWidget(rowLabel(QStringLiteral("Run")), row, 0);
    grid->addWidget(segmented(m_runGroup, QStringLiteral("Run"),
                              {{static_cast<int>(CustomActionRunCondition::always), QStringLiteral("Always")},
                               {static_cast<int>(CustomActionRunCondition::afterFailure), QStringLiteral("After failure")}}),
                    row++, 1);
    body->addLayout(grid);

    // Environment.
    auto* environment = new QVBoxLayout;
    environment->setSpacing(8);
    auto* environmentHeader = new QHBoxLayout;
    environmentHeader->addWidget(SettingsStyle::makeLabel(QStringLiteral("Environment"), TextStyle::subheadline,
                                                          Tint::primary, true));
    environmentHeader->addStretch(1);
    m_addVariable = new QPushButton(QStringLiteral("Add"));
    m_addVariable->setObjectName(QStringLiteral("AddEnvironmentVariable"));
    m_addVariable->setAccessibleName(QStringLiteral("Add environment variable"));
    m_addVariable->setAutoDefault(false);
    SettingsStyle::setButtonSymbol(m_addVariable, QStringLiteral("plus"));
    environmentHeader->addWidget(m_addVariable);
    environment->addLayout(environmentHeader);
    m_variablesLayout = new QVBoxLayout;
    m_variablesLayout->setSpacing(8);
    environment->addLayout(m_variablesLayout);
    body->addLayout(environment);

    // Test run.
    auto* run = new QVBoxLayout;
    run->setSpacing(8);
    auto* runRow = new QHBoxLayout;
    runRow->setSpacing(8);
    m_run = new QPushButton(QStringLiteral("Run"));
    m_run->setObjectName(QStringLiteral("RunAction"));
    m_run->setAccessibleName(QStringLiteral("Run"));
    m_run->setAutoDefault(false);
    SettingsStyle::setButtonSymbol(m_run, QStringLiteral("play.fill"));
    runRow->addWidget(m_run);
    m_runProgress = new QProgressBar;
    m_runProgress->setAccessibleName(QStringLiteral("Running"));
    m_runProgress->setRange(0, 0);
    m_runProgress->setTextVisible(false);
    m_runProgress->setFixedSize(48, 6);
    m_runProgress->setVisible(false);
    runRow->addWidget(m_runProgress);
    runRow->addStretch(1);
    run->addLayout(runRow);
    m_resultBox = new QWidget;
    m_resultBox->setObjectName(QStringLiteral("ActionResultBox"));
    auto* result = new QVBoxLayout(m_resultBox);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(4);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    m_resultStatusSymbol = SettingsStyle::makeSymbolLabel(QStringLiteral("checkmark.circle"), 12, Tint::green);
    m_resultStatus = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::green);
    m_resultStatus->setObjectName(QStringLiteral("ActionResultStatus"));
    statusRow->addWidget(m_resultStatusSymbol);
    statusRow->addWidget(m_resultStatus);
    statusRow->addStretch(1);
    result->addLayout(statusRow);
    m_resultMessage = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::secondary, false, true);
    m_resultMessage->setObjectName(QStringLiteral("ActionResultMessage"));
    m_resultStdout = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::primary);
    m_resultStdout->setFont(SettingsStyle::font(TextStyle::caption, false, true));
    m_resultStdout->setObjectName(QStringLiteral("ActionResultStdout"));
    m_resultStdout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_resultStderr = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::primary);
    m_resultStderr->setFont(SettingsStyle::font(TextStyle::caption, false, true));
    m_resultStderr->setObjectName(QStringLiteral("ActionResultStderr"));
    m_resultStderr->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Output and messages wrap; a line with nothing to break at is cut at the column's edge
    // instead of widening the column past its pane.
    for (QLabel* label : {m_resultMessage, m_resultStdout, m_resultStderr}) {
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(40);
        result->addWidget(label);
    }
    m_resultBox->setVisible(false);
    run->addWidget(m_resultBox);
    body->addLayout(run);
    column->addWidget(m_body);

    connect(m_nameField, &QLineEdit::textEdited, this,
            [this](const QString& text) { change([text](CustomActionConfiguration& action) { action.name = text; }); });
    connect(m_typeGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        const auto type = static_cast<CustomActionType>(id);
        if (!checked || type == m_action.type) {
            return;
        }
        change([type](CustomActionConfiguration& action) {
            action.type = type;
            if (type == CustomActionType::shortcut) {
                action.command = QStringLiteral("Shortcut Name");
            }
        });
    });
    connect(m_command, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_command->toPlainText();
        if (text != m_action.command) {
            change([text](CustomActionConfiguration& action) { action.command = text; });
        }
    });
    connect(m_workingDirectory, &QLineEdit::textEdited, this, [this](const QString& text) {
        std::optional<QString> directory;
        if (!text.trimmed().isEmpty()) {
            directory = text;
        }
        change([directory](CustomActionConfiguration& action) { action.workingDirectory = directory; });
    });
    connect(m_timeout, &QLineEdit::editingFinished, this, &CustomActionEditor::commitTimeout);
    connect(m_defaultTimeout, &QToolButton::clicked, this, [this] {
        m_timeoutHint->setVisible(false);
        change([](CustomActionConfiguration& action) { action.timeoutSeconds.reset(); });
    });
    connect(m_runGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        const auto condition = static_cast<CustomActionRunCondition>(id);
        if (!checked || condition == m_action.runCondition) {
            return;
        }
        change([condition](CustomActionConfiguration& action) { action.runCondition = condition; });
    });
    connect(m_addVariable, &QPushButton::clicked, this,
            [this] { detach(m_viewModel->addEnvironmentVariable(m_desktopID, m_action.id)); });
    connect(m_run, &QPushButton::clicked, this,
            [this] { detach(m_viewModel->previewCustomAction(m_desktopID, m_action.id)); });
}

void CustomActionEditor::change(std::function<void(CustomActionConfiguration&)> change)
{
    detach(m_viewModel->updateCustomAction(m_desktopID, m_action.id, std::move(change)));
}

void CustomActionEditor::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_body->setVisible(expanded);
    SettingsStyle::setButtonSymbol(m_expand, expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                   Tint::secondary, 15);
    m_expand->setAccessibleName(expanded ? QStringLiteral("Hide details") : QStringLiteral("Show details"));
    m_expand->setToolTip(m_expand->accessibleName());
}

namespace {

void setAccessibleNameIfChanged(QWidget* widget, const QString& name)
{
    // Every assignment announces a name change on the accessibility bus.
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
}

} // namespace

void CustomActionEditor::setAction(const CustomActionConfiguration& action, bool canMoveUp, bool canMoveDown,
                                   bool isMutedByDesktopMode)
{
    const bool first = !m_hasAction;
    const bool sameAction = !first && action == m_action;
    const bool samePlace = m_canMoveUp == canMoveUp && m_canMoveDown == canMoveDown && m_muted == isMutedByDesktopMode;
    if (sameAction && samePlace) {
        // Another action or the store's answer to this one: only what follows the focus, or a
        // toggle the user flipped without the model taking it, may differ.
        syncChoices();
        syncTexts();
        syncFocusDependent();
        return;
    }
    const bool lookChanged = first || action.isEnabled != m_action.isEnabled || action.type != m_action.type;
    const bool typeChanged = first || action.type != m_action.type;
    const bool environmentChanged = first || action.environment != m_action.environment;
    m_hasAction = true;
    m_action = action;
    m_canMoveUp = canMoveUp;
    m_canMoveDown = canMoveDown;

    syncChoices();
    if (lookChanged) {
        const Tint iconTint = action.isEnabled ? Tint::accent : Tint::secondary;
        m_iconTile->setFill([iconTint](const QPalette& colours) {
            return SettingsStyle::withOpacity(SettingsStyle::color(colours, iconTint),
                                              iconTint == Tint::accent ? 0.14 : 0.10);
        });
        SettingsStyle::setSymbol(m_icon, typeSymbol(action.type), 15, iconTint);
        applyOutline();
    }
    m_nameLabel->setFullText(action.name);
    const QString summary = summaryText(action);
    const QString summaryLine = summary.section(QLatin1Char('\n'), 0, 0);
    if (m_summaryLabel->text() != summaryLine) {
        m_summaryLabel->setText(summaryLine);
    }
    // The whole command, but bounded: a tooltip lays out all it is given when it opens.
    const QString summaryTip = plainToolTip(summary.size() > 1000 ? summary.left(1000) + QStringLiteral("…") : summary);
    if (m_summaryLabel->toolTip() != summaryTip) {
        m_summaryLabel->setToolTip(summaryTip);
    }
    m_moveUp->setEnabled(canMoveUp);
    m_moveDown->setEnabled(canMoveDown);
    setAccessibleNameIfChanged(m_enabled, QStringLiteral("Enabled: ") + action.name);
    setAccessibleNameIfChanged(m_delete, QStringLiteral("Delete ") + action.name);

    if (typeChanged) {
        m_commandLabel->setText(commandLabel(action.type));
        setAccessibleNameIfChanged(m_command, commandLabel(action.type));
        if (action.type == CustomActionType::shortcut) {
            m_command->setFixedHeight(32);
        } else {
            m_command->setMinimumHeight(84);
            m_command->setMaximumHeight(180);
        }
    }
    if (environmentChanged) {
        syncVariables();
    }
    syncTexts();
    syncFocusDependent();

    if (first || m_muted != isMutedByDesktopMode) {
        m_muted = isMutedByDesktopMode;
        m_card->setEnabled(!m_muted);
        if (m_muted) {
            auto* effect = new QGraphicsOpacityEffect(m_card);
            effect->setOpacity(0.55);
            m_card->setGraphicsEffect(effect);
        } else {
            m_card->setGraphicsEffect(nullptr);
        }
    }
}

void CustomActionEditor::syncTexts()
{
    // A field the user is typing in keeps its text, also after the store refused it: the next
    // keystroke then saves exactly what the field shows. Once the user has left it, the next sync
    // shows what is stored.
    if (m_nameField->text() != m_action.name && !SettingsStyle::isBeingTypedIn(m_nameField)) {
        m_nameField->setText(m_action.name);
        // A long name shows its beginning, as the card's title does.
        m_nameField->setCursorPosition(0);
    }
    if (!SettingsStyle::isBeingTypedIn(m_command) && m_command->toPlainText() != m_action.command) {
        const QSignalBlocker blocker(m_command);
        QTextCursor cursor = m_command->textCursor();
        const int position = cursor.position();
        m_command->setPlainText(m_action.command);
        cursor = m_command->textCursor();
        cursor.setPosition(std::min<int>(position, static_cast<int>(m_action.command.size())));
        m_command->setTextCursor(cursor);
    }
    const QString directory = m_action.workingDirectory.value_or(QString());
    if (m_workingDirectory->text() != directory && !SettingsStyle::isBeingTypedIn(m_workingDirectory)) {
        m_workingDirectory->setText(directory);
    }
    for (const CustomActionEnvironmentVariable& variable : m_action.environment) {
        const auto row = std::find_if(m_variables.begin(), m_variables.end(),
                                      [&variable](const VariableRow& shown) { return shown.id == variable.id; });
        if (row == m_variables.end()) {
            continue;
        }
        if (row->key->text() != variable.key && !SettingsStyle::isBeingTypedIn(row->key)) {
            row->key->setText(variable.key);
        }
        if (row->value->text() != variable.value && !SettingsStyle::isBeingTypedIn(row->value)) {
            row->value->setText(variable.value);
        }
    }
}

void CustomActionEditor::syncChoices()
{
    if (m_enabled->isChecked() != m_action.isEnabled) {
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(m_action.isEnabled);
    }
    if (QAbstractButton* button = m_typeGroup->button(static_cast<int>(m_action.type)); button && !button->isChecked()) {
        const QSignalBlocker blocker(m_typeGroup);
        button->setChecked(true);
    }
    if (QAbstractButton* button = m_runGroup->button(static_cast<int>(m_action.runCondition));
        button && !button->isChecked()) {
        const QSignalBlocker blocker(m_runGroup);
        button->setChecked(true);
    }
}

void CustomActionEditor::syncFocusDependent()
{
    // A stored folder is never hidden: it stays editable for every type so it can be cleared.
    const bool isShell = m_action.type == CustomActionType::shellCommand;
    const bool holdsDirectory = m_action.workingDirectory.has_value() && !m_action.workingDirectory->isEmpty();
    const bool directoryEnabled = isShell || holdsDirectory || m_workingDirectory->hasFocus();
    if (m_workingDirectory->isEnabled() != directoryEnabled) {
        m_workingDirectory->setEnabled(directoryEnabled);
    }
    const bool hintShown = !isShell && holdsDirectory;
    if (!m_workingDirectoryHint->testAttribute(Qt::WA_WState_ExplicitShowHide)
        || m_workingDirectoryHint->isHidden() == hintShown) {
        m_workingDirectoryHint->setVisible(hintShown);
    }
    syncTimeout();
}

void CustomActionEditor::applyOutline()
{
    const bool enabled = m_action.isEnabled;
    m_card->setBorder([enabled](const QPalette& colours) {
        return enabled ? SettingsStyle::withOpacity(SettingsStyle::color(colours, Tint::accent), 0.20)
                       : SettingsStyle::outline(colours, 0.06);
    });
}

void CustomActionEditor::syncTimeout()
{
    const double shown = m_action.timeoutSeconds.value_or(defaultTimeoutSeconds);
    // Half-typed text in the field stays until it is committed.
    if (SettingsStyle::isBeingTypedIn(m_timeout)) {
        return;
    }
    const QString text = SettingsNumberText::decimalText(shown);
    if (m_timeout->text() != text) {
        m_timeout->setText(text);
    }
}

void CustomActionEditor::commitTimeout()
{
    const QString typed = m_timeout->text().trimmed();
    const std::optional<double> value = SettingsNumberText::readDecimal(typed);
    if (!value) {
        // Nothing is saved that was not entered: the field shows the stored timeout again and says why.
        m_timeoutHint->setText(
            QStringLiteral("\u201C%1\u201D was not saved: enter a number of seconds, such as 30 or 1.5.").arg(typed.left(40)));
        m_timeoutHint->setVisible(true);
        m_timeout->setText(SettingsNumberText::decimalText(m_action.timeoutSeconds.value_or(defaultTimeoutSeconds)));
        return;
    }
    m_timeoutHint->setVisible(false);
    const double stored = std::max(1.0, *value);
    if (m_action.timeoutSeconds != std::optional<double>(stored)) {
        change([stored](CustomActionConfiguration& action) { action.timeoutSeconds = stored; });
    }
    m_timeout->setText(SettingsNumberText::decimalText(stored));
}

void CustomActionEditor::syncVariables()
{
    const QList<CustomActionEnvironmentVariable>& variables = m_action.environment;
    // Rows whose variable is gone go; the others are kept with their focus and cursor.
    for (int i = m_variables.size() - 1; i >= 0; --i) {
        const QUuid id = m_variables.at(i).id;
        const bool kept = std::any_of(variables.begin(), variables.end(),
                                      [&id](const CustomActionEnvironmentVariable& variable) { return variable.id == id; });
        if (!kept) {
            m_variables.at(i).row->deleteLater();
            m_variablesLayout->removeWidget(m_variables.at(i).row);
            m_variables.removeAt(i);
        }
    }
    for (int index = 0; index < variables.size(); ++index) {
        const CustomActionEnvironmentVariable& variable = variables.at(index);
        auto it = std::find_if(m_variables.begin(), m_variables.end(),
                               [&variable](const VariableRow& row) { return row.id == variable.id; });
        if (it == m_variables.end()) {
            VariableRow row;
            row.id = variable.id;
            row.row = new QWidget;
            auto* layout = new QHBoxLayout(row.row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(8);
            row.key = new QLineEdit;
            row.key->setPlaceholderText(QStringLiteral("KEY"));
            row.key->setAccessibleName(QStringLiteral("Variable name"));
            row.key->setFixedWidth(150);
            row.value = new QLineEdit;
            row.value->setPlaceholderText(QStringLiteral("Value"));
            row.value->setAccessibleName(QStringLiteral("Variable value"));
            row.remove = iconButton(QStringLiteral("minus.circle"), QStringLiteral("Remove"), Tint::orange);
            layout->addWidget(row.key);
            layout->addWidget(row.value, 1);
            layout->addWidget(row.remove);
            const QUuid variableID = variable.id;
            connect(row.key, &QLineEdit::textEdited, this, [this, variableID](const QString& text) {
                detach(m_viewModel->updateEnvironmentVariable(
                    m_desktopID, m_action.id, variableID,
                    [text](CustomActionEnvironmentVariable& changed) { changed.key = text; }));
            });
            connect(row.value, &QLineEdit::textEdited, this, [this, variableID](const QString& text) {
                detach(m_viewModel->updateEnvironmentVariable(
                    m_desktopID, m_action.id, variableID,
                    [text](CustomActionEnvironmentVariable& changed) { changed.value = text; }));
            });
            connect(row.remove, &QToolButton::clicked, this, [this, variableID] {
                detach(m_viewModel->removeEnvironmentVariable(m_desktopID, m_action.id, variableID));
            });
            m_variables.insert(index, row);
            it = m_variables.begin() + index;
        } else if (std::distance(m_variables.begin(), it) != index) {
            const VariableRow moved = *it;
            m_variables.erase(it);
            m_variables.insert(index, moved);
            it = m_variables.begin() + index;
        }
        setAccessibleNameIfChanged(it->key, QStringLiteral("Variable name ") + QString::number(index + 1));
        setAccessibleNameIfChanged(it->value, QStringLiteral("Variable value ") + QString::number(index + 1));
        setAccessibleNameIfChanged(it->remove, QStringLiteral("Remove variable ") + QString::number(index + 1));
    }
    for (int index = 0; index < m_variables.size(); ++index) {
        if (m_variablesLayout->indexOf(m_variables.at(index).row) != index) {
            m_variablesLayout->removeWidget(m_variables.at(index).row);
            m_variablesLayout->insertWidget(index, m_variables.at(index).row);
        }
    }
}

void CustomActionEditor::setPreviewState(const std::optional<CustomActionPreviewState>& state)
{
    // Every sync of the list hands every editor its state again.
    if (m_hasPreviewState && m_previewState == state) {
        return;
    }
    m_hasPreviewState = true;
    m_previewState = state;
    const bool running = state && state->isRunning;
    m_run->setEnabled(!running);
    m_runProgress->setVisible(running);
    const std::optional<ActionResult> result = state ? state->result : std::nullopt;
    m_resultBox->setVisible(result.has_value());
    if (!result) {
        return;
    }
    const Tint tint = statusTint(result->status);
    SettingsStyle::setSymbol(m_resultStatusSymbol, statusSymbol(result->status), 12, tint);
    m_resultStatus->setText(statusTitle(result->status));
    SettingsStyle::setLabelTint(m_resultStatus, tint);
    const QString message = result->userMessage.value_or(QString());
    m_resultMessage->setText(message);
    m_resultMessage->setVisible(!message.isEmpty());
    m_resultStdout->setText(QStringLiteral("stdout: ") + firstLines(result->standardOutput));
    m_resultStdout->setVisible(!result->standardOutput.isEmpty());
    m_resultStderr->setText(QStringLiteral("stderr: ") + firstLines(result->standardError));
    m_resultStderr->setVisible(!result->standardError.isEmpty());
}

} // namespace varnulo
