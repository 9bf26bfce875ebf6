/*
 * Shows one custom action's test run: a Run button, a busy bar and a result box that stays hidden
 * until a finished run exists. The view never starts a run itself. A click only emits
 * runRequested, and whatever the owner does comes back as a CustomActionPreviewState through
 * setPreviewState, the only input. setPreviewState remembers the last state it applied and returns
 * early when handed the same one again. Otherwise it enables or disables Run, shows or hides the
 * busy bar, and refills the status line, message and output excerpts from the kept result.
 */
#include "Settings/CustomActionRunView.h"

#include "Settings/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

namespace {

// Success is green; skipped and cancelled runs are neutral. Through the default, every other
// status is orange: failed, permission, unavailable, timeout and verification or termination
// failures.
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

// The same grouping as statusTint, except that skipped and cancelled get different symbols. The
// default gives every failure status the warning triangle.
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

// The switch lists each status with no default. A value outside those cases falls through to the
// empty string at the end.
QString CustomActionRunView::statusTitle(ActionStatus status)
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

// Only one trailing newline is dropped. For example, "a\nb\n" becomes "a\nb" and gives "a\nb",
// while "a\n\n" gives "a\n", keeping one empty line. An empty text splits to one empty line and
// comes back empty. A text with fewer than count lines comes back whole, because mid returns what
// exists.
QString CustomActionRunView::firstLines(const QString& text, int count)
{
    // A final newline ends the last line; it does not start an empty one.
    const QStringList lines = (text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text).split(QLatin1Char('\n'));
    return lines.mid(0, count).join(QLatin1Char('\n'));
}

CustomActionRunView::CustomActionRunView(QWidget* parent)
    : QWidget(parent)
{
    auto* run = new QVBoxLayout(this);
    run->setContentsMargins(0, 0, 0, 0);
    run->setSpacing(8);
    auto* runRow = new QHBoxLayout;
    runRow->setSpacing(8);
    m_run = new QPushButton(QStringLiteral("Run"));
    m_run->setObjectName(QStringLiteral("RunAction"));
    m_run->setAccessibleName(QStringLiteral("Run"));
    // With auto-default off, the button does not become the button that Return presses when it has
    // focus in a dialog.
    m_run->setAutoDefault(false);
    SettingsStyle::setButtonSymbol(m_run, QStringLiteral("play.fill"));
    runRow->addWidget(m_run);
    m_progress = new QProgressBar;
    m_progress->setAccessibleName(QStringLiteral("Running"));
    // A range of 0 to 0 makes the bar indeterminate, a busy indicator with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 6);
    m_progress->setVisible(false);
    runRow->addWidget(m_progress);
    runRow->addStretch(1);
    run->addLayout(runRow);
    run->addWidget(makeResultBox());

    // The view only forwards the click. The run and its progress come back later through
    // setPreviewState.
    connect(m_run, &QPushButton::clicked, this, &CustomActionRunView::runRequested);
}

QWidget* CustomActionRunView::makeResultBox()
{
    // The box stays hidden until a state with a result arrives. The symbol, tint and texts set
    // here are placeholders that every result overwrites.
    m_resultBox = new QWidget;
    m_resultBox->setObjectName(QStringLiteral("ActionResultBox"));
    auto* result = new QVBoxLayout(m_resultBox);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(4);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    m_statusSymbol = SettingsStyle::makeSymbolLabel(QStringLiteral("checkmark.circle"), 12, Tint::green);
    m_status = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::green);
    m_status->setObjectName(QStringLiteral("ActionResultStatus"));
    statusRow->addWidget(m_statusSymbol);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    result->addLayout(statusRow);
    m_message = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::secondary, false, true);
    m_message->setObjectName(QStringLiteral("ActionResultMessage"));
    m_stdout = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::primary);
    m_stdout->setFont(SettingsStyle::font(TextStyle::caption, false, true));
    m_stdout->setObjectName(QStringLiteral("ActionResultStdout"));
    m_stdout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stderr = SettingsStyle::makeLabel(QString(), TextStyle::caption, Tint::primary);
    m_stderr->setFont(SettingsStyle::font(TextStyle::caption, false, true));
    m_stderr->setObjectName(QStringLiteral("ActionResultStderr"));
    m_stderr->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Output and messages wrap; a line with nothing to break at is cut at the column's edge
    // instead of widening the column past its pane.
    for (QLabel* label : {m_message, m_stdout, m_stderr}) {
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(40);
        result->addWidget(label);
    }
    // The box starts hidden, which matches what setPreviewState shows for a state without a
    // result.
    m_resultBox->setVisible(false);
    return m_resultBox;
}

// m_state starts empty. Without m_hasState, a first call with nullopt would compare equal and
// return before any widget was set.
void CustomActionRunView::setPreviewState(const std::optional<CustomActionPreviewState>& state)
{
    // Every sync of the list hands every editor its state again.
    if (m_hasState && m_state == state) {
        return;
    }
    m_hasState = true;
    m_state = state;
    // With no state, or a state that is not running, Run is enabled and the bar is hidden.
    const bool running = state && state->isRunning;
    m_run->setEnabled(!running);
    m_progress->setVisible(running);
    // The result is read even while a run is going on, so the previous outcome stays visible
    // beside the busy bar.
    const std::optional<ActionResult> result = state ? state->result : std::nullopt;
    m_resultBox->setVisible(result.has_value());
    if (!result) {
        return;
    }
    const Tint tint = statusTint(result->status);
    SettingsStyle::setSymbol(m_statusSymbol, statusSymbol(result->status), 12, tint);
    m_status->setText(statusTitle(result->status));
    SettingsStyle::setLabelTint(m_status, tint);
    // A missing userMessage counts as empty, and an empty message hides its label instead of
    // leaving a blank row.
    const QString message = result->userMessage.value_or(QString());
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    // Visibility is tested on the full stream, not on the excerpt. A stream of just "\n" is not
    // empty, so its label shows "stdout: " with nothing after it.
    m_stdout->setText(QStringLiteral("stdout: ") + firstLines(result->standardOutput));
    m_stdout->setVisible(!result->standardOutput.isEmpty());
    m_stderr->setText(QStringLiteral("stderr: ") + firstLines(result->standardError));
    m_stderr->setVisible(!result->standardError.isEmpty());
}

} // namespace varnulo
