#pragma once

#include "Automation/ActionStatus.h"
#include "Automation/ActionType.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

namespace varnulo {

// The outcome of one action: a plain value, never an error.
struct ActionResult {
    QString actionID;
    QString actionName;
    ActionType actionType = ActionType::builtIn;
    ActionStatus status = ActionStatus::skipped;
    QDateTime startedAt;
    QDateTime finishedAt;
    QString standardOutput;
    QString standardError;
    std::optional<qint32> exitCode;
    std::optional<QString> userMessage;

    // Keys "actionID", "actionName", "actionType", "actionStatus", "durationSeconds",
    // and when present "exitCode", "stdoutSnippet", "stderrSnippet", "userMessage".
    QMap<QString, QString> diagnosticsContext() const;

    friend bool operator==(const ActionResult&, const ActionResult&) = default;
};

size_t qHash(const ActionResult& result, size_t seed = 0) noexcept;

// A captured stream as it appears in a log: trimmed, line feeds escaped as "\n", and cut to
// 2000 user-perceived characters followed by "...<truncated>".
QString outputSnippet(const QString& output);

// Seconds as the shortest decimal text that reads back as the same double, always with a
// fraction or exponent ("0.25", "12.0").
QString shortestSecondsText(double seconds);

} // namespace varnulo
