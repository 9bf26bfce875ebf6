/*
 * Renders one probe command's result as a single log line: label, program, quoted arguments, exit
 * state, time-out flag, duration and both outputs. Each output is trimmed, newline-escaped and
 * clipped by preparedOutput. Each argument goes through quoted, which wraps it in double quotes
 * and escapes quotes, backslashes and control characters, so an argument holding ", " or a line
 * break cannot be taken for a list separator or a new line.
 */
#include "DiscoveryProbe/CommandResult.h"

namespace varnulo {
namespace {

// Example: a"b becomes "a\"b" and a tab inside becomes \t, so the printed list reads back
// unambiguously.
QString quoted(const QString& text)
{
    QString result;
    result.reserve(text.size() + 2);
    result.append(QLatin1Char('"'));
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            result.append(QLatin1String("\\\""));
            break;
        case u'\\':
            result.append(QLatin1String("\\\\"));
            break;
        case u'\n':
            result.append(QLatin1String("\\n"));
            break;
        case u'\r':
            result.append(QLatin1String("\\r"));
            break;
        case u'\t':
            result.append(QLatin1String("\\t"));
            break;
        case u'\0':
            result.append(QLatin1String("\\0"));
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
                result.append(QStringLiteral("\\u{%1}").arg(static_cast<uint>(c.unicode()), 0, 16).toUpper().replace(
                    QLatin1String("\\U{"), QLatin1String("\\u{")));
            } else {
                result.append(c);
            }
        }
    }
    result.append(QLatin1Char('"'));
    return result;
}

} // namespace

QString CommandResult::preparedOutput(const QString& text)
{
    // Only newlines are escaped here; a carriage return or other control character stays as it is.
    QString prepared = text.trimmed();
    prepared.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    if (prepared.size() > maximumShownCharacters) {
        qsizetype cut = maximumShownCharacters;
        // Never split a surrogate pair.
        if (prepared.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        prepared = prepared.left(cut) + QStringLiteral("...<clipped>");
    }
    return prepared;
}

QString CommandResult::describeArguments(const QStringList& arguments)
{
    QStringList parts;
    parts.reserve(arguments.size());
    for (const QString& argument : arguments) {
        parts.append(quoted(argument));
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString CommandResult::logDescription() const
{
    QString exit;
    // An exit code wins. Without one, a started program is reported as unknown (for example after
    // a time-out) and one that never started as launch-failed.
    if (exitCode) {
        exit = QString::number(*exitCode);
    } else {
        exit = launched ? QStringLiteral("unknown") : QStringLiteral("launch-failed");
    }
    const QString shownOutput = preparedOutput(stdout);
    const QString shownError = preparedOutput(stderr);
    // Empty outputs print as the word empty, and the duration has three decimals, so 0.0421
    // seconds shows as 0.042s.
    return QStringLiteral("Command[") + label + QStringLiteral("] executable=") + executable + QStringLiteral(" args=")
        + describeArguments(arguments) + QStringLiteral(" exit=") + exit + QStringLiteral(" timedOut=")
        + (timedOut ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" duration=")
        + QString::asprintf("%.3f", duration) + QStringLiteral("s stdout=")
        + (shownOutput.isEmpty() ? QStringLiteral("empty") : shownOutput) + QStringLiteral(" stderr=")
        + (shownError.isEmpty() ? QStringLiteral("empty") : shownError);
}

} // namespace varnulo
