/*
 * Implements the defaults command-line tool over the simulated preferences store. run picks a
 * branch by the verb and the argument count: read prints a whole domain or one value through
 * formatValue, write stores a value, and delete removes a domain or one key. For write, parseTyped
 * turns a type flag and its text into a JSON value. Every error, thrown exceptions included, goes
 * to standard error and gives exit status 1.
 */
#include "Platform/Tools/DefaultsStandIn.h"

#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Support/Error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace varnulo {
namespace {

void printUsage(QTextStream& err)
{
    err << "Usage: defaults read <domain> [<key>]\n"
           "       defaults write <domain> <key> [-bool|-int|-float|-string] <value>\n"
           "       defaults delete <domain> [<key>]\n";
}

// Shared by reading and deleting a single key; it returns 1 so callers can return its result
// directly.
int missingPair(QTextStream& err, const QString& domain, const QString& key)
{
    err << "\nThe domain/default pair of (" << domain << ", " << key << ") does not exist\n";
    return 1;
}

// Converts text to the JSON value named by a type flag. On failure it prints why and returns no
// value, which write turns into exit status 1.
std::optional<QJsonValue> parseTyped(const QString& type, const QString& text, QTextStream& err)
{
    if (type == QLatin1String("-bool") || type == QLatin1String("-boolean")) {
        const QString lowered = text.toLower();
        // Comparison is case-insensitive after lowering, so "YES", "True" and "1" all give true.
        if (lowered == QLatin1String("true") || lowered == QLatin1String("yes") || lowered == QLatin1String("1")) {
            return QJsonValue(true);
        }
        if (lowered == QLatin1String("false") || lowered == QLatin1String("no") || lowered == QLatin1String("0")) {
            return QJsonValue(false);
        }
        err << "Could not parse: " << text << ".  Try 'YES' or 'NO'.\n";
        return std::nullopt;
    }
    if (type == QLatin1String("-int") || type == QLatin1String("-integer")) {
        bool ok = false;
        // Only whole numbers pass: "42" gives 42, while "1.5" or "abc" is refused.
        const qint64 number = text.toLongLong(&ok);
        if (!ok) {
            err << "Could not parse: " << text << ".  Try an integer.\n";
            return std::nullopt;
        }
        return QJsonValue(number);
    }
    if (type == QLatin1String("-float")) {
        bool ok = false;
        const double number = text.toDouble(&ok);
        // Infinite or NaN results are refused as well as unparsable text, since JSON cannot hold
        // them.
        if (!ok || !std::isfinite(number)) {
            err << "Could not parse: " << text << ".  Try a number.\n";
            return std::nullopt;
        }
        return QJsonValue(number);
    }
    if (type == QLatin1String("-string")) {
        return QJsonValue(text);
    }
    // Any other flag, such as "-date", is rejected and nothing is written.
    err << "Unexpected argument " << type << "; leaving defaults unchanged.\n";
    return std::nullopt;
}

} // namespace

// Booleans print as 1 or 0, numbers without a needless fraction, strings as they are, and other
// values as compact JSON of their object form.
QString DefaultsStandIn::formatValue(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (value.isDouble()) {
        // Qt keeps integers as 64-bit integers; going through a double would round them.
        if (value.toVariant().typeId() == QMetaType::LongLong) {
            return QString::number(value.toInteger());
        }
        // A double holding a whole number below 9.0e15 in magnitude prints as an integer: 3.0
        // gives "3", 2.5 gives "2.5", and 1e20 falls through to the shortest 'g' form.
        const double number = value.toDouble();
        if (std::floor(number) == number && std::fabs(number) < 9.0e15) {
            return QString::number(static_cast<qint64>(number));
        }
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    if (value.isString()) {
        return value.toString();
    }
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

int DefaultsStandIn::run(const QStringList& arguments, SimulatedPreferencesStore& store, QTextStream& out,
                         QTextStream& err)
{
    try {
        // value(0) returns an empty string when there are no arguments, so an empty call falls
        // through to the usage text.
        const QString verb = arguments.value(0);
        if (verb == QLatin1String("read") && (arguments.size() == 2 || arguments.size() == 3)) {
            const QString domain = arguments.at(1);
            if (arguments.size() == 2) {
                // A domain with no keys is treated the same as a missing one.
                const QJsonObject values = store.domain(domain);
                if (values.isEmpty()) {
                    err << "\nDomain " << domain << " does not exist\n";
                    return 1;
                }
                out << "{\n";
                // One "key = value;" line per entry, in the object's key order.
                for (auto it = values.begin(); it != values.end(); ++it) {
                    out << "    " << it.key() << " = " << formatValue(it.value()) << ";\n";
                }
                out << "}\n";
                return 0;
            }
            const auto value = store.value(domain, arguments.at(2));
            if (!value) {
                return missingPair(err, domain, arguments.at(2));
            }
            out << formatValue(*value) << '\n';
            return 0;
        }
        if (verb == QLatin1String("write") && (arguments.size() == 4 || arguments.size() == 5)) {
            // With four arguments the value is stored untyped as a string, so "write D K 5" stores
            // the text "5"; with five, the fourth argument is the type flag.
            const auto value = arguments.size() == 4
                ? std::optional<QJsonValue>(QJsonValue(arguments.at(3)))
                : parseTyped(arguments.at(3), arguments.at(4), err);
            if (!value) {
                return 1;
            }
            store.setValue(arguments.at(1), arguments.at(2), *value);
            return 0;
        }
        if (verb == QLatin1String("delete") && (arguments.size() == 2 || arguments.size() == 3)) {
            if (arguments.size() == 2) {
                // Two arguments remove the whole domain, and three remove one key; either reports
                // failure when nothing was there.
                if (!store.removeDomain(arguments.at(1))) {
                    err << "\nDomain (" << arguments.at(1) << ") not found.\nDefaults have not been changed.\n";
                    return 1;
                }
                return 0;
            }
            if (!store.removeValue(arguments.at(1), arguments.at(2))) {
                return missingPair(err, arguments.at(1), arguments.at(2));
            }
            return 0;
        }
        // Unknown verbs and wrong argument counts, such as "read" alone, print the usage text.
        printUsage(err);
        return 1;
    } catch (const std::exception& error) {
        // Exceptions from the store become one line on standard error instead of ending the
        // program.
        err << describeError(error) << '\n';
        return 1;
    }
}

} // namespace varnulo
