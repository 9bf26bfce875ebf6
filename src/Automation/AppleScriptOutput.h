#pragma once

#include "Automation/ActionStatus.h"
#include "Automation/ProcessResult.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace varnulo {

// Reading the output of the built-in behaviours' AppleScript runs.

// Trimmed and lower-cased: "true" or "false"; anything else gives none.
std::optional<bool> parseAppleScriptBooleanOutput(const QString& text);
// Trimmed and lower-cased: "1", "true", "yes" or "0", "false", "no"; anything else gives none.
std::optional<bool> parseStageManagerOutput(const QString& text);
// Whether error output names a missing permission.
bool isPermissionDeniedOutput(const QString& text);
// Status of a System Events run; a failed exit whose output names a permission is
// `permissionDenied`.
ActionStatus appleScriptActionStatus(const ProcessResult& result);
// The non-empty strings in order, joined by `separator`.
QString joinedNonEmpty(const QStringList& strings, const QString& separator);

} // namespace varnulo
