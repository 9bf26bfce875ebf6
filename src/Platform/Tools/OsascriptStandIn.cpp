/*
 * Emulates osascript for the fixed set of scripts the application sends, answering from the
 * simulated preferences store. run joins the "-e" arguments into one script, then matches it in
 * order against the Stage Manager script, the System Events name probe and two regular-expression
 * forms of a property get or set. Stage Manager goes through the injected defaults runner, and
 * properties are read and written in the store through readProperty and writeProperty. Anything
 * unmatched gives a syntax error, and thrown exceptions give an execution error, both with exit
 * status 1.
 */
#include "Platform/Tools/OsascriptStandIn.h"

#include "Automation/BuiltInBehaviours.h"
#include "Automation/StageManagerAction.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace varnulo {
namespace {

// What a get prints: "true" or "false", or, for a value that is neither a Boolean nor a number,
// that value as it is stored, so that a reader never takes it for false and writes false back.
QString readProperty(const SimulatedPreferencesStore& store, const BuiltInBehaviour& property)
{
    // A missing key reads as false, the same as an explicit false.
    const auto value = store.value(property.defaultsDomain, property.defaultsKey);
    const auto text = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    if (!value) {
        return text(false);
    }
    // For a property with trueText, only a stored string equal to it is true; any other value or
    // type is false.
    if (!property.trueText.isEmpty()) {
        return text(value->toString() == property.trueText);
    }
    if (value->isBool()) {
        return text(value->toBool());
    }
    if (value->isDouble()) {
        // Any non-zero number is true: 0 gives "false", 2 or 0.5 gives "true".
        return text(value->toDouble() != 0.0);
    }
    if (value->isString()) {
        return value->toString();
    }
    if (value->isNull()) {
        // A JSON null prints as "missing value".
        return QStringLiteral("missing value");
    }
    // The remaining cases, arrays and objects, print as compact JSON.
    const QJsonDocument document = value->isArray() ? QJsonDocument(value->toArray()) : QJsonDocument(value->toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

void writeProperty(SimulatedPreferencesStore& store, const BuiltInBehaviour& property, bool enabled)
{
    // A trueText property is switched off by removing its key, which readProperty then reports as
    // false.
    if (!property.trueText.isEmpty()) {
        if (enabled) {
            store.setValue(property.defaultsDomain, property.defaultsKey, property.trueText);
        } else {
            store.removeValue(property.defaultsDomain, property.defaultsKey);
        }
        return;
    }
    // All other properties are stored as a JSON Boolean.
    store.setValue(property.defaultsDomain, property.defaultsKey, enabled);
}

// What `echo $(command 2> /dev/null)` prints, less the newline "do shell script" strips.
QString echoedOutput(const OsascriptStandIn::CommandOutcome& outcome)
{
    // Collapses each run of whitespace into one space and drops leading and trailing whitespace: "
    // 1\n" gives "1", "a \n b" gives "a b", and empty output gives "".
    return outcome.standardOutput.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .join(QLatin1Char(' '));
}

int syntaxError(QTextStream& err, const QString& script)
{
    // The range runs from 0 to the script's length, so a 12-character script reports "0:12:".
    err << "0:" << script.size()
        << ": syntax error: This script is not one of the forms the osascript stand-in runs. (-2740)\n";
    return 1;
}

// Reads the Stage Manager key through the defaults runner, writes it only when it differs from
// `desired`, then reads it back and prints the result. Output that is not an integer, including a
// missing key, counts as 0.
int runStageManager(int desired, const OsascriptStandIn::DefaultsRunner& defaults, QTextStream& out,
                    QTextStream& err)
{
    const BuiltInBehaviour& stageManager = BuiltInBehaviours::of(BuiltInActionType::stageManager);
    const QStringList readArguments{QStringLiteral("read"), stageManager.defaultsDomain, stageManager.defaultsKey};
    int current = 0;
    bool isInteger = false;
    const int parsed = echoedOutput(defaults(readArguments)).toInt(&isInteger);
    if (isInteger) {
        current = parsed;
    }
    if (current != desired) {
        // `desired` is 0 or 1 here, so it becomes the word false or true for a -bool write.
        const auto written = defaults({QStringLiteral("write"), stageManager.defaultsDomain, stageManager.defaultsKey,
                                       QStringLiteral("-bool"),
                                       desired == 1 ? QStringLiteral("true") : QStringLiteral("false")});
        if (written.exitCode != 0) {
            // A failed write reports the runner's trimmed standard error and its exit code, and
            // nothing is read back.
            err << "0:0: execution error: " << written.standardError.trimmed() << " (" << written.exitCode << ")\n";
            return 1;
        }
    }
    const QString readBack = echoedOutput(defaults(readArguments));
    // An empty read-back prints nothing rather than a blank line.
    if (!readBack.isEmpty()) {
        out << readBack << '\n';
    }
    return 0;
}

} // namespace

int OsascriptStandIn::run(const QStringList& arguments, SimulatedPreferencesStore& store,
                          const DefaultsRunner& defaults, QTextStream& out, QTextStream& err)
{
    QStringList lines;
    // Arguments must come in "-e <line>" pairs: ["-e","a","-e","b"] gives the script "a\nb", while
    // any other flag or a final "-e" without a line is reported as a missing file.
    for (qsizetype index = 0; index < arguments.size(); index += 2) {
        if (arguments.at(index) != QLatin1String("-e") || index + 1 >= arguments.size()) {
            err << "osascript: " << arguments.at(index) << ": No such file or directory\n";
            return 1;
        }
        lines.append(arguments.at(index + 1));
    }
    // No arguments at all gives the usage line.
    if (lines.isEmpty()) {
        err << "usage: osascript [-l language] [-e script] [-i] [-s {ehso}] [programfile] [argument ...]\n";
        return 1;
    }
    const QString script = lines.join(QLatin1Char('\n'));

    try {
        for (int desired : {0, 1}) {
            // The very script the Stage Manager behaviour sends.
            if (script == StageManagerAction::makeScript(desired)) {
                return runStageManager(desired, defaults, out, err);
            }
        }
        // The name probe is answered without touching the store.
        if (script == QLatin1String("tell application \"System Events\" to get name")) {
            out << "System Events\n";
            return 0;
        }
        // "tell <container> to get <property>" as the behaviours send it, and
        // "get <property> of <container>" as the discovery probe does.
        static const QRegularExpression tellForm(QStringLiteral(
            "^tell application \"System Events\" to tell (.+?) to (?:(get) (.+)|(set) (.+) to (true|false))$"));
        // Same meaning with the property before "of": groups 2 and 3 for a get, 4 to 7 for a set
        // with the container in 6.
        static const QRegularExpression ofForm(QStringLiteral(
            "^tell application \"System Events\" to (?:(get) (.+) of (.+)|(set) (.+) of (.+) to (true|false))$"));
        bool isSet = false;
        QString container;
        QString propertyName;
        QString setValue;
        if (const auto match = tellForm.match(script); match.hasMatch()) {
            // A set is recognised by its captured "set" keyword; for a get that group is empty.
            isSet = !match.captured(4).isEmpty();
            container = match.captured(1);
            propertyName = isSet ? match.captured(5) : match.captured(3);
            setValue = match.captured(6);
        } else if (const auto ofMatch = ofForm.match(script); ofMatch.hasMatch()) {
            isSet = !ofMatch.captured(4).isEmpty();
            container = isSet ? ofMatch.captured(6) : ofMatch.captured(3);
            propertyName = isSet ? ofMatch.captured(5) : ofMatch.captured(2);
            setValue = ofMatch.captured(7);
        } else {
            return syntaxError(err, script);
        }
        // The first System Events property whose container and property name both match handles
        // the script.
        for (const BuiltInBehaviour& property : BuiltInBehaviours::all()) {
            if (property.mechanism != BuiltInBehaviour::Mechanism::systemEventsProperty
                || container != property.scriptContainer || propertyName != property.propertyName) {
                continue;
            }
            if (isSet) {
                // The pattern only admits "true" or "false", so anything other than "true" is
                // false.
                writeProperty(store, property, setValue == QLatin1String("true"));
            } else {
                out << readProperty(store, property) << '\n';
            }
            return 0;
        }
        // A well-formed get or set of a property that no behaviour defines is reported like a
        // script that did not parse.
        return syntaxError(err, script);
    } catch (const std::exception& error) {
        // Store errors are reported in osascript's execution-error form with a fixed code.
        err << "0:0: execution error: System Events got an error: " << describeError(error) << " (-10000)\n";
        return 1;
    }
}

} // namespace varnulo
