#pragma once

#include "Configuration/TernaryAction.h"

#include <QLatin1StringView>
#include <QStringView>

#include <span>

namespace varnulo {

// One choice per built-in system behaviour (declaration order, not the order of application).
struct BuiltInActionConfiguration {
    TernaryAction dockVisibility = TernaryAction::doNothing;
    TernaryAction menuBarVisibility = TernaryAction::doNothing;
    TernaryAction stageManager = TernaryAction::doNothing;
    TernaryAction darkMode = TernaryAction::doNothing;
    TernaryAction focus = TernaryAction::doNothing;

    // A field and the key that stores it in the JSON form.
    struct Field {
        QLatin1StringView key;
        TernaryAction BuiltInActionConfiguration::*member;
    };
    // Every field in declaration order. The coder reads and writes exactly these keys, and each
    // built-in behaviour finds its field here by the name of its case.
    static std::span<const Field> fields();
    // The field stored under `key`, or null.
    static const Field* field(QStringView key);

    friend bool operator==(const BuiltInActionConfiguration&, const BuiltInActionConfiguration&) = default;
};

} // namespace varnulo
