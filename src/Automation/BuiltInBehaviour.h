#pragma once

#include "Automation/BuiltInActionType.h"
#include "Automation/ProcessRequest.h"
#include "Automation/ProcessResult.h"
#include "Automation/ToolPaths.h"
#include "Configuration/BuiltInActionConfiguration.h"

#include <QString>

#include <optional>

namespace varnulo {

// Everything the application knows about one built-in system behaviour: where the system keeps
// its value, how it is read and written, what `enable` means for that value, and the words the
// results, restore summaries and the settings window use for it. One row of `BuiltInBehaviours`.
struct BuiltInBehaviour {
    enum class Mechanism {
        // A Boolean property of System Events, set and then read back with osascript.
        systemEventsProperty,
        // One osascript run of the Stage Manager script over the defaults tool; read with the tool.
        stageManagerScript,
        // No write path: the behaviour reports itself unavailable.
        unavailable,
    };

    // The settings window's picker row and its preview tile.
    struct SettingsText {
        QString title;
        QString symbol;
        QString enableLabel;
        QString disableLabel;
        QString enableSubtitle;
        QString disableSubtitle;
        QString previewTitle;
        QString previewEnableText;
        QString previewDisableText;
    };

    BuiltInActionType type;
    // The desktop's choice for this behaviour: the configuration field stored under the case's
    // name (`BuiltInActionConfiguration::fields`), filled in by the table.
    TernaryAction BuiltInActionConfiguration::*selection = nullptr;
    Mechanism mechanism;
    // The name results, logs and notices carry.
    QString actionName;
    // The preference that holds the value; `trueText`, when set, is stored for true and the key is
    // removed for false, instead of a Boolean.
    QString defaultsDomain;
    QString defaultsKey;
    QString trueText;
    // System Events: "tell <scriptContainer> to get <propertyName>".
    QString scriptContainer;
    QString propertyName;
    // The system value `enable` asks for; `disable` asks for the other one. No default: hiding the
    // Dock is `true` while enabling it is not, so every row says which.
    bool valueForEnable;
    // The success sentence for the value now in force.
    QString messageWhenTrue;
    QString messageWhenFalse;
    // How a restore summary names the behaviour and a value of it.
    QString summaryName;
    QString summaryWhenTrue;
    QString summaryWhenFalse;
    // The key of the value in a record of settings still to put back (the onboarding demo's
    // state file); records already on disk rely on it. Empty for a behaviour without a read path.
    QString restoreRecordKey;
    // None for a behaviour the settings window has no row for.
    std::optional<SettingsText> settings;

    // The system value `selection` asks for; none for `doNothing`.
    std::optional<bool> systemValue(TernaryAction selection) const;
    // The selection that puts `value` back; `doNothing` when there is none.
    TernaryAction selectionRestoring(std::optional<bool> value) const;

    // System Events only.
    QString getScript() const;
    QString setScript(bool value) const;
    // The osascript script that sets the system value to `value` and prints what it reads back, as
    // the behaviour's executor runs it; empty for a behaviour without a write path.
    QString writeScript(bool value) const;

    // Whether the behaviour has a read and write path at all.
    bool isAvailable() const { return mechanism != Mechanism::unavailable; }
    // A read of the current value with the tools at `toolPaths`: the get script for a System
    // Events property, the defaults tool for Stage Manager. The default environment, in a process
    // group of its own.
    ProcessRequest readRequest(const ToolPaths& toolPaths, double timeoutSeconds, qint64 outputLimitBytes) const;
    // The value a finished read gave, or none.
    std::optional<bool> readValue(const ProcessResult& result) const;
};

} // namespace varnulo
