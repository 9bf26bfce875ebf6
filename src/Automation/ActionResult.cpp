/*
 * Turns an `ActionResult` into log text and hashes it. `diagnosticsContext` builds a string map,
 * formatting the duration with `shortestSecondsText` and each captured stream with
 * `outputSnippet`. `qHash` mixes in every field, so equal results under the defaulted `==` hash
 * alike.
 */
#include "Automation/ActionResult.h"

#include <charconv>
#include <cmath>

#include <QHashFunctions>
#include <QLocale>
#include <QTextBoundaryFinder>

namespace varnulo {
namespace {

constexpr qsizetype snippetCharacterLimit = 2000;

// A presence flag is mixed in, so an empty optional and one holding a value hash differently.
template<typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : ::qHash(false, seed);
}

} // namespace

QString shortestSecondsText(double seconds)
{
    // Plain notation with at least one fractional digit ("0.25", "12.0", "1700000000.25");
    // exponent notation only where plain digits would stop being exact.
    const double magnitude = std::fabs(seconds);
    // Inside this range, fixed notation gives the shortest round-trip digits. For example, 0.25
    // gives "0.25" and 1e-5 falls to general format as "1e-05".
    const bool plain = std::isfinite(seconds) && (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16));
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds,
                                            plain ? std::chars_format::fixed : std::chars_format::general);
    // If `to_chars` reports an error, the text comes from Qt's shortest round-trip formatting
    // instead.
    QString text = error == std::errc{} ? QString::fromLatin1(buffer, end - buffer)
                                        : QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    // 12.0 prints as "12" in fixed notation and becomes "12.0" here. Infinity and NaN are left
    // without a suffix.
    if (std::isfinite(seconds) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString outputSnippet(const QString& output)
{
    // trimmed() removes exactly the Unicode separators and the ASCII/NEL line-break controls.
    QString text = output.trimmed();
    // Escaping keeps each snippet on one log line. Each line feed adds one code unit before the
    // length check.
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    if (text.size() <= snippetCharacterLimit) {
        return text; // never more graphemes than code units
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype cut = -1;
    // The boundary where the count reaches 2000 marks the end of the 2000th grapheme. The text is
    // cut there only once a 2001st grapheme exists, so text of exactly 2000 graphemes is returned
    // whole.
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == snippetCharacterLimit) {
            cut = finder.position();
        } else if (count > snippetCharacterLimit) {
            return text.left(cut) + QStringLiteral("...<truncated>");
        }
    }
    return text;
}

QMap<QString, QString> ActionResult::diagnosticsContext() const
{
    QMap<QString, QString> context;
    context.insert(QStringLiteral("actionID"), actionID);
    context.insert(QStringLiteral("actionName"), actionName);
    context.insert(QStringLiteral("actionType"), rawValue(actionType));
    context.insert(QStringLiteral("actionStatus"), rawValue(status));
    // Based on `msecsTo`, so the resolution is milliseconds: 1500 ms gives "1.5".
    context.insert(QStringLiteral("durationSeconds"),
                   shortestSecondsText(static_cast<double>(startedAt.msecsTo(finishedAt)) / 1000.0));
    if (exitCode) {
        context.insert(QStringLiteral("exitCode"), QString::number(*exitCode));
    }
    if (!standardOutput.isEmpty()) {
        context.insert(QStringLiteral("stdoutSnippet"), outputSnippet(standardOutput));
    }
    if (!standardError.isEmpty()) {
        context.insert(QStringLiteral("stderrSnippet"), outputSnippet(standardError));
    }
    if (userMessage) {
        context.insert(QStringLiteral("userMessage"), *userMessage);
    }
    return context;
}

size_t qHash(const ActionResult& result, size_t seed) noexcept
{
    seed = qHashMulti(seed, result.actionID, result.actionName, result.actionType, result.status, result.startedAt,
                      result.finishedAt, result.standardOutput, result.standardError);
    seed = hashOptional(result.exitCode, seed);
    return hashOptional(result.userMessage, seed);
}

} // namespace varnulo
