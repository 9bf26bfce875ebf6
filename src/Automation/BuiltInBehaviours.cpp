/*
 * Builds the single static table of built-in behaviours and answers lookups on it. makeTable fills
 * one row per case with its defaults key, System Events target, meaning of enable and user-facing
 * words. It then binds each row to its configuration field by looking up the case's enum name
 * among the configuration's fields, and a missing field stops the process. all() builds the table
 * once and hands out a reference to it. of() searches the table by case, and inSettings() filters
 * it to the rows that have settings text.
 */
#include "Automation/BuiltInBehaviours.h"

#include <algorithm>

namespace varnulo {
namespace {

using Mechanism = BuiltInBehaviour::Mechanism;

// Rows leave selection unset; the loop at the end fills it in once every row exists.
QList<BuiltInBehaviour> makeTable()
{
    // `enable` shows the Dock and the menu bar: their autohide goes off.
    const BuiltInBehaviour dock{
        .type = BuiltInActionType::dockVisibility,
        .mechanism = Mechanism::systemEventsProperty,
        .actionName = QStringLiteral("Dock visibility"),
        .defaultsDomain = QStringLiteral("com.apple.dock"),
        .defaultsKey = QStringLiteral("autohide"),
        .trueText = {},
        .scriptContainer = QStringLiteral("dock preferences"),
        .propertyName = QStringLiteral("autohide"),
        .valueForEnable = false,
        .messageWhenTrue = QStringLiteral("Dock is hidden automatically."),
        .messageWhenFalse = QStringLiteral("Dock is visible."),
        .summaryName = QStringLiteral("Dock"),
        .summaryWhenTrue = QStringLiteral("hidden"),
        .summaryWhenFalse = QStringLiteral("shown"),
        .restoreRecordKey = QStringLiteral("dockAutohide"),
        .settings = BuiltInBehaviour::SettingsText{
            .title = QStringLiteral("Dock"),
            .symbol = QStringLiteral("dock.rectangle"),
            .enableLabel = QStringLiteral("Show"),
            .disableLabel = QStringLiteral("Hide"),
            .enableSubtitle = QStringLiteral("Shows the Dock when this Space becomes active."),
            .disableSubtitle = QStringLiteral("Hides the Dock when this Space becomes active."),
            .previewTitle = QStringLiteral("Dock"),
            .previewEnableText = QStringLiteral("Visible"),
            .previewDisableText = QStringLiteral("Hidden"),
        },
    };
    // The menu bar shares the Dock's System Events container and differs only in the property. Its
    // preference lives in the global domain. As with the Dock, enable means autohide false, so the
    // bar is shown.
    const BuiltInBehaviour menuBar{
        .type = BuiltInActionType::menuBarVisibility,
        .mechanism = Mechanism::systemEventsProperty,
        .actionName = QStringLiteral("Menu bar visibility"),
        .defaultsDomain = QStringLiteral("NSGlobalDomain"),
        .defaultsKey = QStringLiteral("_HIHideMenuBar"),
        .trueText = {},
        .scriptContainer = QStringLiteral("dock preferences"),
        .propertyName = QStringLiteral("autohide menu bar"),
        .valueForEnable = false,
        .messageWhenTrue = QStringLiteral("Menu bar is hidden automatically."),
        .messageWhenFalse = QStringLiteral("Menu bar is visible."),
        .summaryName = QStringLiteral("Menu bar"),
        .summaryWhenTrue = QStringLiteral("hidden"),
        .summaryWhenFalse = QStringLiteral("shown"),
        .restoreRecordKey = QStringLiteral("menuBarAutohide"),
        .settings = BuiltInBehaviour::SettingsText{
            .title = QStringLiteral("Menu Bar"),
            .symbol = QStringLiteral("menubar.rectangle"),
            .enableLabel = QStringLiteral("Show"),
            .disableLabel = QStringLiteral("Hide"),
            .enableSubtitle = QStringLiteral("Shows the menu bar when this Space becomes active."),
            .disableSubtitle = QStringLiteral("Hides the menu bar when this Space becomes active."),
            .previewTitle = QStringLiteral("Menu Bar"),
            .previewEnableText = QStringLiteral("Visible"),
            .previewDisableText = QStringLiteral("Hidden"),
        },
    };
    // This is the only row with trueText: true stores "Dark" under AppleInterfaceStyle and false
    // removes the key. Here enable means dark mode true, so the mapping is direct, unlike the Dock
    // and the menu bar.
    const BuiltInBehaviour darkMode{
        .type = BuiltInActionType::darkMode,
        .mechanism = Mechanism::systemEventsProperty,
        .actionName = QStringLiteral("Dark Mode"),
        .defaultsDomain = QStringLiteral("NSGlobalDomain"),
        .defaultsKey = QStringLiteral("AppleInterfaceStyle"),
        .trueText = QStringLiteral("Dark"),
        .scriptContainer = QStringLiteral("appearance preferences"),
        .propertyName = QStringLiteral("dark mode"),
        .valueForEnable = true,
        .messageWhenTrue = QStringLiteral("Dark Mode is enabled."),
        .messageWhenFalse = QStringLiteral("Dark Mode is disabled."),
        .summaryName = QStringLiteral("Dark Mode"),
        .summaryWhenTrue = QStringLiteral("on"),
        .summaryWhenFalse = QStringLiteral("off"),
        .restoreRecordKey = QStringLiteral("darkModeEnabled"),
        .settings = BuiltInBehaviour::SettingsText{
            .title = QStringLiteral("Appearance"),
            .symbol = QStringLiteral("circle.lefthalf.filled"),
            .enableLabel = QStringLiteral("Dark"),
            .disableLabel = QStringLiteral("Light"),
            .enableSubtitle = QStringLiteral("Switches to Dark Mode when this Space becomes active."),
            .disableSubtitle = QStringLiteral("Switches to Light Mode when this Space becomes active."),
            .previewTitle = QStringLiteral("Mode"),
            .previewEnableText = QStringLiteral("Dark"),
            .previewDisableText = QStringLiteral("Light"),
        },
    };
    // Stage Manager has no System Events property, so its container and property stay empty. The
    // stageManagerScript mechanism sends reads and writes to the Stage Manager helpers, and enable
    // means GloballyEnabled true.
    const BuiltInBehaviour stageManager{
        .type = BuiltInActionType::stageManager,
        .mechanism = Mechanism::stageManagerScript,
        .actionName = QStringLiteral("Stage Manager"),
        .defaultsDomain = QStringLiteral("com.apple.WindowManager"),
        .defaultsKey = QStringLiteral("GloballyEnabled"),
        .trueText = {},
        .scriptContainer = {},
        .propertyName = {},
        .valueForEnable = true,
        .messageWhenTrue = QStringLiteral("Stage Manager is enabled."),
        .messageWhenFalse = QStringLiteral("Stage Manager is disabled."),
        .summaryName = QStringLiteral("Stage Manager"),
        .summaryWhenTrue = QStringLiteral("on"),
        .summaryWhenFalse = QStringLiteral("off"),
        .restoreRecordKey = QStringLiteral("stageManagerEnabled"),
        .settings = BuiltInBehaviour::SettingsText{
            .title = QStringLiteral("Stage Manager"),
            .symbol = QStringLiteral("rectangle.3.group"),
            .enableLabel = QStringLiteral("On"),
            .disableLabel = QStringLiteral("Off"),
            .enableSubtitle = QStringLiteral("Turns Stage Manager on when this Space becomes active."),
            .disableSubtitle = QStringLiteral("Turns Stage Manager off when this Space becomes active."),
            .previewTitle = QStringLiteral("Stage"),
            .previewEnableText = QStringLiteral("On"),
            .previewDisableText = QStringLiteral("Off"),
        },
    };
    // No write path yet, and no row in the settings window.
    const BuiltInBehaviour focus{
        .type = BuiltInActionType::focus,
        .mechanism = Mechanism::unavailable,
        .actionName = QStringLiteral("Focus"),
        .defaultsDomain = {},
        .defaultsKey = {},
        .trueText = {},
        .scriptContainer = {},
        .propertyName = {},
        .valueForEnable = true,
        .messageWhenTrue = {},
        .messageWhenFalse = {},
        .summaryName = {},
        .summaryWhenTrue = {},
        .summaryWhenFalse = {},
        .restoreRecordKey = {},
        .settings = std::nullopt,
    };
    // This list order is the order that all() and inSettings() return, which the header declares
    // to be run order. It must therefore follow the declaration order of BuiltInActionType.
    QList<BuiltInBehaviour> table{dock, menuBar, darkMode, stageManager, focus};
    // Each row's selection pointer starts null, and this loop is the only place it is set, so it
    // runs before the table is published.
    for (BuiltInBehaviour& behaviour : table) {
        // A behaviour's configuration field is the one stored under its case's name.
        const BuiltInActionConfiguration::Field* field = BuiltInActionConfiguration::field(rawValue(behaviour.type));
        // qFatal aborts, so a case with no matching configuration field stops the application when
        // the table is first built. That is better than leaving a null member pointer to be
        // dereferenced later.
        if (!field) {
            qFatal("No BuiltInActionConfiguration field for the built-in behaviour %s",
                   qPrintable(rawValue(behaviour.type)));
        }
        // This is a pointer to member: applied to a BuiltInActionConfiguration, it yields that
        // desktop's TernaryAction for this behaviour.
        behaviour.selection = field->member;
    }
    return table;
}

} // namespace

const QList<BuiltInBehaviour>& BuiltInBehaviours::all()
{
    // This is a function-local static, built once on the first call with initialisation that C++
    // makes thread-safe. Every later call returns the same list, so references taken from it,
    // including those from of(), stay valid for the program's lifetime.
    static const QList<BuiltInBehaviour> table = makeTable();
    return table;
}

const BuiltInBehaviour& BuiltInBehaviours::of(BuiltInActionType type)
{
    const QList<BuiltInBehaviour>& table = all();
    // This is a linear search over the five rows. It returns the first row with the case, so a
    // second row for the same case would never be reached.
    const auto row = std::find_if(table.cbegin(), table.cend(), [type](const BuiltInBehaviour& behaviour) {
        return behaviour.type == type;
    });
    // Every case has its row; the table's tests hold it to that.
    if (row == table.cend()) {
        qFatal("No built-in behaviour row for case %d", static_cast<int>(type));
    }
    // The reference points into the static table, so callers may keep it.
    return *row;
}

QList<BuiltInBehaviour> BuiltInBehaviours::inSettings()
{
    // Returns copies filtered by whether settings text exists. Focus has none, so the result holds
    // the other four rows in table order.
    QList<BuiltInBehaviour> rows;
    for (const BuiltInBehaviour& behaviour : all()) {
        if (behaviour.settings) {
            rows.append(behaviour);
        }
    }
    return rows;
}

} // namespace varnulo
