/*
 * Builds the nested QVariant dictionaries that the window-server payload is made of, so tests can
 * write displays and Spaces briefly. space() makes one Space entry, display() wraps a list of them
 * with a current-Space record, and payload() turns displays into the top-level list.
 * linesStartingWith filters output lines by prefix.
 */
#include "ProbeFixtures.h"

#include <QVariantList>

namespace varnulo::test {

QVariantMap space(std::optional<qint64> managedID, const QString& uuid, qint64 type)
{
    QVariantMap entry;
    // A managed number fills both ManagedSpaceID and id64 with the same value; without one neither
    // key exists, which models an unnumbered Space.
    if (managedID) {
        entry.insert(QStringLiteral("ManagedSpaceID"), QVariant::fromValue(*managedID));
        entry.insert(QStringLiteral("id64"), QVariant::fromValue(*managedID));
    }
    // Only a null QString leaves uuid out; an empty non-null one is still inserted, so tests can
    // give a Space an empty uuid.
    if (!uuid.isNull()) {
        entry.insert(QStringLiteral("uuid"), uuid);
    }
    entry.insert(QStringLiteral("type"), QVariant::fromValue(type));
    return entry;
}

QVariantMap display(const QString& identifier, std::optional<qint64> current, const QList<QVariantMap>& spaces)
{
    QVariantMap entry;
    entry.insert(QStringLiteral("Display Identifier"), identifier);
    QVariantMap currentSpace;
    // With no current number, Current Space is still present but empty.
    if (current) {
        currentSpace.insert(QStringLiteral("ManagedSpaceID"), QVariant::fromValue(*current));
    }
    entry.insert(QStringLiteral("Current Space"), currentSpace);
    QVariantList list;
    for (const QVariantMap& space : spaces) {
        list.append(space);
    }
    entry.insert(QStringLiteral("Spaces"), list);
    return entry;
}

QVariant payload(const QList<QVariantMap>& displays)
{
    QVariantList list;
    for (const QVariantMap& display : displays) {
        list.append(display);
    }
    return list;
}

QStringList linesStartingWith(const QStringList& lines, const QString& prefix)
{
    QStringList matching;
    for (const QString& line : lines) {
        if (line.startsWith(prefix)) {
            matching.append(line);
        }
    }
    return matching;
}

} // namespace varnulo::test
