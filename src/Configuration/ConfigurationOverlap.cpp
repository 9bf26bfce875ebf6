#include "Configuration/ConfigurationOverlap.h"

#include "Configuration/ConfigurationCoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace varnulo {
namespace {

// Rewritten by every capture of the desktops.
const QSet<QString> bookkeepingMembers = {QStringLiteral("lastSeenDisplayUUID"), QStringLiteral("lastSeenGlobalOrder"),
                                          QStringLiteral("lastSeenDisplayOrder"), QStringLiteral("availability")};

struct Leaf {
    QString shownPath;
    QJsonValue value;
};

// Keyed by a path that names elements by id where they have one, so that a moved element is the
// same element.
using Leaves = QMap<QString, Leaf>;

QString identityOf(const QJsonValue& element)
{
    if (!element.isObject() || !element.toObject().contains(QStringLiteral("id"))) {
        return QString();
    }
    const QJsonValue id = element.toObject().value(QStringLiteral("id"));
    return id.isObject() ? QString::fromUtf8(QJsonDocument(id.toObject()).toJson(QJsonDocument::Compact))
                         : QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
}

void collect(const QJsonValue& value, const QString& key, const QString& shown, Leaves& leaves)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            if (bookkeepingMembers.contains(member.key())) {
                continue;
            }
            const QString separator = key.isEmpty() ? QString() : QStringLiteral(".");
            collect(member.value(), key + separator + member.key(), shown + separator + member.key(), leaves);
        }
        return;
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // Elements without an id are compared as one value with the whole list.
        const bool identified = !array.isEmpty() && std::all_of(array.begin(), array.end(), [](const QJsonValue& element) {
            return !identityOf(element).isEmpty();
        });
        if (identified) {
            for (qsizetype index = 0; index < array.size(); ++index) {
                collect(array.at(index), key + QLatin1Char('{') + identityOf(array.at(index)) + QLatin1Char('}'),
                        shown + QLatin1Char('[') + QString::number(index) + QLatin1Char(']'), leaves);
            }
            // Their order is no value of the user's text that could be lost: a list both sides
            // added to keeps every element.
            return;
        }
    }
    leaves.insert(key, Leaf{shown, value});
}

Leaves leavesOf(const AppConfiguration& configuration)
{
    Leaves leaves;
    collect(ConfigurationCoder::toJson(configuration), QString(), QString(), leaves);
    return leaves;
}

// An absent value is a value too: a member removed or added counts as changed.
QJsonValue valueAt(const Leaves& leaves, const QString& key)
{
    const auto found = leaves.constFind(key);
    return found == leaves.constEnd() ? QJsonValue(QJsonValue::Undefined) : found->value;
}

} // namespace

std::optional<QString> ConfigurationOverlap::firstOverwritten(const AppConfiguration& before, const AppConfiguration& outside,
                                                              const AppConfiguration& result)
{
    const Leaves beforeLeaves = leavesOf(before);
    const Leaves outsideLeaves = leavesOf(outside);
    const Leaves resultLeaves = leavesOf(result);
    QStringList keys = outsideLeaves.keys();
    for (auto leaf = beforeLeaves.begin(); leaf != beforeLeaves.end(); ++leaf) {
        if (!outsideLeaves.contains(leaf.key())) {
            keys.append(leaf.key());
        }
    }
    for (const QString& key : std::as_const(keys)) {
        const QJsonValue changed = valueAt(outsideLeaves, key);
        if (changed != valueAt(beforeLeaves, key) && valueAt(resultLeaves, key) != changed) {
            const auto shown = outsideLeaves.constFind(key);
            return shown != outsideLeaves.constEnd() ? shown->shownPath : beforeLeaves.value(key).shownPath;
        }
    }
    return std::nullopt;
}

} // namespace varnulo
