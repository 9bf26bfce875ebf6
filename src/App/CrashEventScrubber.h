#pragma once

#include "App/CrashEvent.h"

#include <QSet>
#include <QStringList>
#include <QVariant>

namespace varnulo {

// Strips a crash event down to an allow-listed part and redacts paths and token-like text.
// Safe to call from any thread.
class CrashEventScrubber {
public:
    static const QSet<QString>& allowedCrashContextKeys();
    static const QSet<QString>& allowedCrashTagKeys();
    static const QStringList& sensitiveCrashKeyWords();

    // The before-send hook. `homePath` defaults to the user's home folder.
    static CrashEvent scrubCrashEvent(CrashEvent event);
    static CrashEvent scrubCrashEvent(CrashEvent event, const QString& homePath);

    static QVariantMap scrubContextDictionary(const QVariantMap& entries, const QString& homePath);
    static QVariant scrubCrashValue(const QVariant& value, const QString& homePath);
    static QString scrubCrashText(const QString& text, const QString& homePath);
};

} // namespace varnulo
