/*
 * Reduces a crash event to allow-listed data before it is sent. scrubCrashEvent drops six
 * free-form fields outright, rewrites the message and each exception value through scrubCrashText,
 * and keeps only allow-listed tags. It also keeps only allow-listed contexts, passing each one
 * through scrubContextDictionary. That function and scrubCrashValue call each other over nested
 * maps and lists, so a string at any depth reaches scrubCrashText. The three key sets are
 * function-local statics, built once on first use and shared by every later call.
 */
#include "App/CrashEventScrubber.h"

#include <QDir>
#include <QRegularExpression>

namespace varnulo {

// Only these context names survive; every other context is dropped whole rather than scrubbed,
// before its entries are looked at.
const QSet<QString>& CrashEventScrubber::allowedCrashContextKeys()
{
    static const QSet<QString> keys{QStringLiteral("app"), QStringLiteral("device"), QStringLiteral("os")};
    return keys;
}

const QSet<QString>& CrashEventScrubber::allowedCrashTagKeys()
{
    static const QSet<QString> keys{QStringLiteral("feature_area")};
    return keys;
}

// Matched as substrings of the lowercased key, so "log" also removes keys such as "catalog" or
// "login", and "file" removes "profile". Adding a word drops every key that contains it anywhere.
const QStringList& CrashEventScrubber::sensitiveCrashKeyWords()
{
    static const QStringList words{
        QStringLiteral("apple_script"), QStringLiteral("applescript"), QStringLiteral("checkout"),
        QStringLiteral("command"),      QStringLiteral("desktop"),     QStringLiteral("diagnostic"),
        QStringLiteral("display"),      QStringLiteral("environment"), QStringLiteral("file"),
        QStringLiteral("install"),      QStringLiteral("license"),     QStringLiteral("log"),
        QStringLiteral("path"),         QStringLiteral("script"),      QStringLiteral("secret"),
        QStringLiteral("space"),        QStringLiteral("token"),       QStringLiteral("url"),
        QStringLiteral("uuid")};
    return words;
}

// Scrubs against the current user's home folder; the two-argument form takes the home path
// explicitly.
CrashEvent CrashEventScrubber::scrubCrashEvent(CrashEvent event)
{
    return scrubCrashEvent(std::move(event), QDir::homePath());
}

CrashEvent CrashEventScrubber::scrubCrashEvent(CrashEvent event, const QString& homePath)
{
    // Cleared whole, never inspected: scrubbing below applies only to the message, exception
    // values, tags and contexts.
    event.user.reset();
    event.request.reset();
    event.extra.reset();
    event.breadcrumbs.reset();
    event.serverName.reset();
    event.transaction.reset();

    // The message and exception texts can name files and tokens too.
    if (event.message) {
        event.message = scrubCrashText(*event.message, homePath);
    }
    // Only each exception's value is scrubbed; its type and frames pass through unchanged.
    for (CrashException& exception : event.exceptions) {
        exception.value = scrubCrashText(exception.value, homePath);
    }

    // A tag map with no allowed key becomes an empty map, not an absent one, so tags stays
    // engaged.
    if (event.tags) {
        QMap<QString, QString> kept;
        for (auto it = event.tags->cbegin(); it != event.tags->cend(); ++it) {
            if (allowedCrashTagKeys().contains(it.key())) {
                kept.insert(it.key(), it.value());
            }
        }
        event.tags = kept;
    }

    // Absent contexts stay absent; present ones are rebuilt from the allowed names only.
    if (!event.contexts) {
        return event;
    }
    QMap<QString, QVariantMap> contexts;
    for (auto it = event.contexts->cbegin(); it != event.contexts->cend(); ++it) {
        if (!allowedCrashContextKeys().contains(it.key())) {
            continue;
        }
        contexts.insert(it.key(), scrubContextDictionary(it.value(), homePath));
    }
    event.contexts = contexts;
    return event;
}

// An entry whose key contains a sensitive word is dropped with its whole value, nested maps
// included. For example, "logPath" lowercases to "logpath", which contains "log", so it goes. The
// surviving values go through scrubCrashValue, which recurses back here for maps.
QVariantMap CrashEventScrubber::scrubContextDictionary(const QVariantMap& entries, const QString& homePath)
{
    QVariantMap scrubbed;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString lowered = it.key().toLower();
        bool sensitive = false;
        for (const QString& word : sensitiveCrashKeyWords()) {
            if (lowered.contains(word)) {
                sensitive = true;
                break;
            }
        }
        if (!sensitive) {
            scrubbed.insert(it.key(), scrubCrashValue(it.value(), homePath));
        }
    }
    return scrubbed;
}

// Strings and string lists are scrubbed as text, and maps and lists are handled recursively. List
// elements have no keys, so only their text is scrubbed. Numbers, Booleans and any other type are
// returned unchanged.
QVariant CrashEventScrubber::scrubCrashValue(const QVariant& value, const QString& homePath)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return scrubCrashText(value.toString(), homePath);
    case QMetaType::QVariantMap:
        return scrubContextDictionary(value.toMap(), homePath);
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& element : value.toList()) {
            list.append(scrubCrashValue(element, homePath));
        }
        return list;
    }
    case QMetaType::QStringList: {
        QStringList list;
        for (const QString& element : value.toStringList()) {
            list.append(scrubCrashText(element, homePath));
        }
        return list;
    }
    default:
        return value;
    }
}

// Three passes in this order: the home path becomes "~", a keyword followed by token-like text
// becomes "keyword:[redacted]", and any remaining /Users/ or /home/ folder collapses. Running the
// home pass first keeps a path under the user's home readable as "~/..." instead of losing it to
// the user-folder rule.
QString CrashEventScrubber::scrubCrashText(const QString& text, const QString& homePath)
{
    QString result = text;
    QString home = homePath;
    // Trailing slashes are trimmed so "/home/al/" matches like "/home/al", and the size guard
    // keeps a lone "/". When the trimmed home is "/" or empty, the home pass is skipped, so it
    // never rewrites every slash.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) {
        home.chop(1);
    }
    if (home.size() > 1) {
        // Only the whole home path: "/home/al" must not eat the start of "/home/alice",
        // "/home/alé" or "/home/al@corp", whose rest would then escape the user-folder rule.
        // So it must be followed by a separator, the end, or what ends a path in running text.
        const QRegularExpression homePattern(QStringLiteral("(?<![A-Za-z0-9._~/-])")
                                             + QRegularExpression::escape(home)
                                             + QStringLiteral("(?=$|[/\\s\"'`)\\]}>,;:|])"));
        result.replace(homePattern, QStringLiteral("~"));
    }
    // Case-insensitive: a keyword plus at least 8 following characters from the set.
    // "Token=abcdef1234" becomes "Token:[redacted]", keeping the matched case through \1. The
    // keyword may sit inside a longer word, so "installation_dir" becomes "install:[redacted]".
    static const QRegularExpression tokenPattern(
        QStringLiteral("(license|token|secret|checkout|install)[A-Za-z0-9_\\-:=./?&%+]{8,}"),
        QRegularExpression::CaseInsensitiveOption);
    result.replace(tokenPattern, QStringLiteral("\\1:[redacted]"));
    // The user name and the rest of the path up to whitespace are both replaced. For example,
    // "/Users/alice/Library/x.log" becomes "/Users/[redacted]".
    static const QRegularExpression userFolderPattern(QStringLiteral("(/Users/|/home/)[^/\\s]+(/[^\\s]*)?"));
    result.replace(userFolderPattern, QStringLiteral("\\1[redacted]"));
    return result;
}

} // namespace varnulo
