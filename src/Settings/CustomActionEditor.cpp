#include "Settings/CustomActionEditor.h"

#include "Automation/CustomActionKind.h"
#include "Settings/CommandField.h"
#include "Settings/CustomActionEnvironmentEditor.h"
#include "Settings/CustomActionRunView.h"
#include "Settings/ElidedLabel.h"
#include "Settings/LineFieldAccessible.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsNumberText.h"
#include "Settings/SettingsStyle.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/WheelGuard.h"
#include "Support/Detach.h"
#include "Support/IsolatedText.h"
#include "Support/PlainText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <utility>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

namespace {

constexpr double defaultTimeoutSeconds = 30.0;
constexpr qsizetype summaryLineLimit = 300;
constexpr qsizetype accessibleNameLimit = 400;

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

} // namespace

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
    WheelGuard::guardControlsIn(this);
    m_shownReplacement = m_viewModel->configurationReplacements();
    // An import that replaced the action shows its values even in the field being typed in.
    connect(m_viewModel, &SettingsViewModel::configurationReplaced, this, [this] {
        if (m_hasAction) {
            syncTexts();
        }
    });
}

void CustomActionEditor::buildHeader(QVBoxLayout* column)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_expand = SettingsStyle::makeIconButton(QStringLiteral("chevron.right"), QStringLiteral("Show details"));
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
    m_moveUp = SettingsStyle::makeIconButton(QStringLiteral("chevron.up"), QStringLiteral("Move up"));
    m_moveDown = SettingsStyle::makeIconButton(QStringLiteral("chevron.down"), QStringLiteral("Move down"));
    m_delete = SettingsStyle::makeIconButton(QStringLiteral("trash"), QStringLiteral("Delete"), Tint::orange);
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
    body->addLayout(buildFieldGrid());
    m_environment = new CustomActionEnvironmentEditor(m_viewModel, m_desktopID);
    body->addWidget(m_environment);
    m_runView = new CustomActionRunView;
    body->addWidget(m_runView);
    column->addWidget(m_body);
    connectFields();
    connect(m_runView, &CustomActionRunView::runRequested, this,
            [this] { detach(m_viewModel->previewCustomAction(m_desktopID, m_action.id)); });
}

QGridLayout* CustomActionEditor::buildFieldGrid()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    int row = 0;

    m_nameField = new SettingsTextField(QStringLiteral("Name"), QStringLiteral("Name"));
    m_nameField->setObjectName(QStringLiteral("ActionNameField"));
    grid->addWidget(rowLabel(QStringLiteral("Name")), row, 0);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    nameColumn->addWidget(m_nameField);
    nameColumn->addWidget(m_nameField->hint());
    grid->addLayout(nameColumn, row++, 1);

    m_typeGroup = new QButtonGroup(this);
    grid->addWidget(rowLabel(QStringLiteral("Type")), row, 0);
    QList<QPair<int, QString>> types;
    for (const CustomActionKind& kind : CustomActionKind::all()) {
        types.append({static_cast<int>(kind.type), kind.settings.pickerLabel});
    }
    grid->addWidget(segmented(m_typeGroup, QStringLiteral("Type"), types), row++, 1);

    m_commandLabel = rowLabel(QStringLiteral("Command"));
    grid->addWidget(m_commandLabel, row, 0);
    auto* commandColumn = new QVBoxLayout;
    commandColumn->setSpacing(4);
    commandColumn->addWidget(makeCommandField());
    commandColumn->addWidget(m_command->hint());
    grid->addLayout(commandColumn, row++, 1);
    grid->addWidget(rowLabel(QStringLiteral("Working directory")), row, 0);
    grid->addLayout(makeWorkingDirectoryColumn(), row++, 1);
    grid->addWidget(rowLabel(QStringLiteral("Timeout")), row, 0);
    grid->addLayout(makeTimeoutColumn(), row++, 1);

    m_runGroup = new QButtonGroup(this);
    grid->addWidget(rowLabel(QStringLiteral("Run")), row, 0);
    grid->addWidget(segmented(m_runGroup, QStringLiteral("Run"),
                              {{static_cast<int>(CustomActionRunCondition::always), QStringLiteral("Always")},
                               {static_cast<int>(CustomActionRunCondition::afterFailure), QStringLiteral("After failure")}}),
                    row++, 1);
    return grid;
}

CommandField* CustomActionEditor::makeCommandField()
{
    m_command = new CommandField;
    m_command->setObjectName(QStringLiteral("ActionCommandEditor"));
    m_command->setAccessibleName(QStringLiteral("Command"));
    m_command->setFont(SettingsStyle::font(TextStyle::body, false, true));
    m_command->setTabChangesFocus(true);
    m_command->setFrameShape(QFrame::Box);
    m_command->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); }"));
    return m_command;
}

QVBoxLayout* CustomActionEditor::makeWorkingDirectoryColumn()
{
    auto* directoryColumn = new QVBoxLayout;
    directoryColumn->setSpacing(4);
    m_workingDirectory = new SettingsTextField(QStringLiteral("Optional"), QStringLiteral("Working directory"));
    m_workingDirectory->setObjectName(QStringLiteral("ActionWorkingDirectoryField"));
    directoryColumn->addWidget(m_workingDirectory);
    directoryColumn->addWidget(m_workingDirectory->hint());
    m_workingDirectoryHint = SettingsStyle::makeLabel(workingDirectoryHint, TextStyle::caption, Tint::orange, false, true);
    m_workingDirectoryHint->setObjectName(QStringLiteral("WorkingDirectoryHint"));
    directoryColumn->addWidget(m_workingDirectoryHint);
    return directoryColumn;
}

QVBoxLayout* CustomActionEditor::makeTimeoutColumn()
{
    auto* timeoutRow = new QHBoxLayout;
    timeoutRow->setSpacing(8);
    m_timeout = new QLineEdit;
    m_timeout->setObjectName(QStringLiteral("ActionTimeoutField"));
    m_timeout->setPlaceholderText(QStringLiteral("Seconds"));
    m_timeout->setAccessibleName(QStringLiteral("Timeout"));
    LineFieldAccessible::makeNumberField(m_timeout, 1, std::numeric_limits<double>::max(), true);
    m_timeout->setFixedWidth(90);
    // No validator: it would drop the keystrokes it dislikes ("1e999" became 1999). What cannot be
    // read is refused at commit, with a hint.
    timeoutRow->addWidget(m_timeout);
    timeoutRow->addWidget(SettingsStyle::makeLabel(QStringLiteral("seconds"), TextStyle::body, Tint::secondary));
    m_defaultTimeout = SettingsStyle::makeIconButton(QStringLiteral("xmark.circle"), QStringLiteral("Use default timeout"));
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
    return timeoutColumn;
}

void CustomActionEditor::connectFields()
{
    connect(m_nameField, &QLineEdit::textEdited, this,
            [this](const QString& text) { change([text](CustomActionConfiguration& action) { action.name = text; }); });
    connect(m_typeGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        const auto type = static_cast<CustomActionType>(id);
        if (!checked || type == m_action.type) {
            return;
        }
        // The command as the field holds it: that is what the user sees being replaced.
        CustomActionConfiguration shown = m_action;
        shown.command = m_command->command();
        const std::optional<QString> replacement = m_viewModel->commandForChosenType(shown, type);
        // Choosing a type is one step of the command's history: undo takes back the type and the
        // command together, never one without the other.
        m_command->recordOwnerStep(replacement.value_or(shown.command), static_cast<int>(m_action.type),
                                   static_cast<int>(type));
        change([type, replacement](CustomActionConfiguration& action) {
            action.type = type;
            if (replacement) {
                action.command = *replacement;
            }
        });
    });
    connect(m_command, &CommandField::ownerStepReplayed, this, [this](const QString& text, int type) {
        const auto chosen = static_cast<CustomActionType>(type);
        change([text, chosen](CustomActionConfiguration& action) {
            action.type = chosen;
            action.command = text;
        });
    });
    connect(m_command, &CommandField::commandEdited, this, [this](const QString& text) {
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
    // A text an assistive tool sets comes without textEdited, and a text dropped on the field leaves
    // the focus elsewhere, so no Return or leaving the field would enter it: either is entered at
    // once, as typing it and pressing Return would. The field's own texts are the shown timeout.
    connect(m_timeout, &QLineEdit::textEdited, this, [this] { m_timeoutTyped = true; });
    connect(m_timeout, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool typed = std::exchange(m_timeoutTyped, false) && SettingsStyle::isBeingTypedIn(m_timeout);
        if (!typed && text != m_shownTimeout) {
            commitTimeout();
        }
    });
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
    m_hasAction = true;
    m_action = action;
    m_canMoveUp = canMoveUp;
    m_canMoveDown = canMoveDown;

    syncChoices();
    if (lookChanged) {
        applyLook();
    }
    syncHeader();
    if (typeChanged) {
        applyType();
    }
    syncTexts();
    syncFocusDependent();
    if (first || m_muted != isMutedByDesktopMode) {
        applyMuted(isMutedByDesktopMode);
    }
}

void CustomActionEditor::applyLook()
{
    const Tint iconTint = m_action.isEnabled ? Tint::accent : Tint::secondary;
    m_iconTile->setFill([iconTint](const QPalette& colours) {
        return SettingsStyle::withOpacity(SettingsStyle::color(colours, iconTint), iconTint == Tint::accent ? 0.14 : 0.10);
    });
    SettingsStyle::setSymbol(m_icon, CustomActionKind::of(m_action.type).settings.symbol, 15, iconTint);
    applyOutline();
}

void CustomActionEditor::syncHeader()
{
    m_nameLabel->setFullText(IsolatedText::of(m_action.name));
    const QString summary = CustomActionKind::of(m_action.type).settings.summary(m_action.command);
    // What will run, on the one line the label has: every line of the command, its line breaks
    // and direction controls shown as marks, so nothing after the first line or read reversed
    // hides in it. Cut first: a longer text would be laid out whole at every paint.
    const QString summaryLine =
        IsolatedText::of(IsolatedText::withVisibleLineBreaks(shortenedText(summary, summaryLineLimit)));
    SettingsStyle::setShownText(m_summaryLabel, summaryLine);
    // The whole command, but bounded: a tooltip lays out all it is given when it opens.
    const QString summaryTip = plainToolTip(IsolatedText::withVisibleControls(shortenedText(summary, 1000)));
    if (m_summaryLabel->toolTip() != summaryTip) {
        m_summaryLabel->setToolTip(summaryTip);
    }
    m_moveUp->setEnabled(m_canMoveUp);
    m_moveDown->setEnabled(m_canMoveDown);
    // Named as the card's title reads, not with a name of any length: every change of a name is
    // sent to assistive tools whole.
    const QString name = SettingsStyle::heardName(shortenedText(m_action.name, accessibleNameLimit));
    SettingsStyle::setAccessibleNameIfChanged(m_enabled, QStringLiteral("Enabled: ") + name);
    SettingsStyle::setAccessibleNameIfChanged(m_delete, QStringLiteral("Delete ") + name);
}

void CustomActionEditor::applyType()
{
    const CustomActionKind::SettingsText& words = CustomActionKind::of(m_action.type).settings;
    m_commandLabel->setText(words.commandLabel);
    SettingsStyle::setAccessibleNameIfChanged(m_command, words.commandLabel);
    if (words.oneLineCommand) {
        m_command->setFixedHeight(32);
    } else {
        m_command->setMinimumHeight(84);
        m_command->setMaximumHeight(180);
    }
}

void CustomActionEditor::applyMuted(bool muted)
{
    m_muted = muted;
    m_card->setEnabled(!m_muted);
    if (m_muted) {
        auto* effect = new QGraphicsOpacityEffect(m_card);
        effect->setOpacity(0.55);
        m_card->setGraphicsEffect(effect);
    } else {
        m_card->setGraphicsEffect(nullptr);
    }
}

void CustomActionEditor::syncTexts()
{
    // A field the user is typing in keeps its text, also after the store refused it: the next
    // keystroke then saves exactly what the field shows. Once the user has left it, the next sync
    // shows what is stored. An action an import replaced is shown whatever the focus.
    const std::uint64_t replacements = m_viewModel->configurationReplacements();
    const bool replaced = replacements != std::exchange(m_shownReplacement, replacements);
    // A replaced action's text is set even where it reads the same: that clears the field's undo.
    const auto mustWrite = [replaced](const QWidget* field, bool differs) {
        return replaced || (differs && !SettingsStyle::isBeingTypedIn(field));
    };
    const auto mustShow = [replaced](const SettingsTextField* field, const QString& stored) {
        return replaced || (!field->shows(stored) && !field->isBeingEdited());
    };
    if (mustShow(m_nameField, m_action.name)) {
        m_nameField->showStored(m_action.name);
        // A long name shows its beginning, as the card's title does; typing goes on at the end.
        if (!SettingsStyle::isBeingTypedIn(m_nameField)) {
            m_nameField->setCursorPosition(0);
        }
    }
    if (m_command->command() != m_action.command && mustWrite(m_command, true)) {
        m_command->setCommand(m_action.command);
        if (SettingsStyle::isBeingTypedIn(m_command)) {
            // As a line field does: typing goes on at the end of the new text.
            m_command->moveCursor(QTextCursor::End);
        }
    }
    const QString directory = m_action.workingDirectory.value_or(QString());
    if (mustShow(m_workingDirectory, directory)) {
        m_workingDirectory->showStored(directory);
    }
    m_environment->setVariables(m_action.id, m_action.environment, replaced);
    if (replaced) {
        showStoredTimeout();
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
    const bool offered = CustomActionKind::of(m_action.type).settings.offersWorkingDirectory;
    const bool holdsDirectory = m_action.workingDirectory.has_value() && !m_action.workingDirectory->isEmpty();
    const bool directoryEnabled = offered || holdsDirectory || m_workingDirectory->hasFocus();
    if (m_workingDirectory->isEnabled() != directoryEnabled) {
        m_workingDirectory->setEnabled(directoryEnabled);
    }
    const bool hintShown = !offered && holdsDirectory;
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
    // Half-typed text in the field stays until it is committed; a field nobody typed in shows what
    // is stored.
    if (m_timeout->text() != m_shownTimeout && SettingsStyle::isBeingTypedIn(m_timeout)) {
        return;
    }
    showStoredTimeout();
}

void CustomActionEditor::showStoredTimeout()
{
    // Written so that it reads back as exactly the stored number: committing it unchanged, or
    // with one more digit, keeps every digit that is there.
    m_shownTimeout = SettingsNumberText::decimalText(m_action.timeoutSeconds.value_or(defaultTimeoutSeconds));
    if (m_timeout->text() != m_shownTimeout) {
        m_timeout->setText(m_shownTimeout);
        // A number wider than the field shows its first digits, not its last: "4.5678901234" of
        // 1234.5678901234 would read as another number.
        if (!SettingsStyle::isBeingTypedIn(m_timeout)) {
            m_timeout->setCursorPosition(0);
        }
    }
}

void CustomActionEditor::finishEditing()
{
    if (m_hasAction) {
        commitTimeout();
    }
}

void CustomActionEditor::commitTimeout()
{
    const QString typed = m_timeout->text().trimmed();
    // Return, Tab or closing the window over the text the field showed: nothing was entered.
    if (m_timeout->text() == m_shownTimeout) {
        return;
    }
    const std::optional<double> value = SettingsNumberText::readDecimal(typed);
    if (!value) {
        // Nothing is saved that was not entered: the field shows the stored timeout again and says why.
        m_timeoutHint->setText(
            QStringLiteral("\u201C%1\u201D was not saved: enter a number of seconds, such as 30 or %2.")
                .arg(typed.left(40), SettingsNumberText::decimalText(1.5)));
        m_timeoutHint->setVisible(true);
        showStoredTimeout();
        return;
    }
    m_timeoutHint->setVisible(false);
    const double stored = std::max(1.0, *value);
    if (m_action.timeoutSeconds != std::optional<double>(stored)) {
        change([stored](CustomActionConfiguration& action) { action.timeoutSeconds = stored; });
    }
    m_shownTimeout = SettingsNumberText::decimalText(stored);
    m_timeout->setText(m_shownTimeout);
    if (!SettingsStyle::isBeingTypedIn(m_timeout)) {
        m_timeout->setCursorPosition(0);
    }
}

void CustomActionEditor::setPreviewState(const std::optional<CustomActionPreviewState>& state)
{
    m_runView->setPreviewState(state);
}

} // namespace varnulo
