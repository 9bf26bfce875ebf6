/*
 * Reads the window server's Space data through the function table it is given and turns it into
 * text lines and identity records. fetchPayload makes the single copyManagedDisplaySpaces call and
 * records the first missing piece as a status. currentDesktopSummaryLines, identityRecords and
 * payloadLines each take that Payload, so one fetch serves all three. Displays are walked in
 * payload order and Spaces in list order, and regular desktops are numbered per display and across
 * displays in that same order. Only payloadLines calls back into the framework, once per numbered
 * Space.
 */
#include "DiscoveryProbe/SkyLightSpaceProbe.h"

#include "DiscoveryProbe/ProbeValueReader.h"

namespace varnulo {
namespace {

using R = ProbeValueReader;

// Keys read from the display and Space dictionaries of the payload.
const QString displayIdentifierKey = QStringLiteral("Display Identifier");
const QString currentSpaceKey = QStringLiteral("Current Space");
const QString spacesKey = QStringLiteral("Spaces");
const QString managedSpaceIDKey = QStringLiteral("ManagedSpaceID");
const QString id64Key = QStringLiteral("id64");
const QString uuidKey = QStringLiteral("uuid");
const QString typeKey = QStringLiteral("type");
const QString tileLayoutKey = QStringLiteral("TileLayoutManager");

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString displayIdentifier(const QVariantMap& display)
{
    return R::orNil(R::textValue(display.value(displayIdentifierKey)));
}

// A display without a readable Spaces list counts as having none, so the loops below skip it.
QList<QVariantMap> spacesOf(const QVariantMap& display)
{
    return R::listOfDictionaries(display.value(spacesKey)).value_or(QList<QVariantMap>{});
}

// Tells an absent key, printed as nil, from a present one, which describeValue renders whatever
// its type.
QString valueText(const QVariantMap& dictionary, const QString& key)
{
    const auto found = dictionary.constFind(key);
    return found == dictionary.constEnd() ? QStringLiteral("nil") : R::describeValue(*found);
}

// Any TileLayoutManager dictionary marks the Space as fullscreen, whatever the dictionary
// contains.
bool isFullscreenByTileLayout(const QVariantMap& space)
{
    return R::isDictionary(space.value(tileLayoutKey));
}

} // namespace

SkyLightSpaceProbe::SkyLightSpaceProbe(SkyLightFunctions functions) : m_functions(std::move(functions)) {}

// Other calls may still be missing even when this is true; each method checks the calls it uses.
bool SkyLightSpaceProbe::isAvailable() const
{
    return m_functions.hasHandle && m_functions.defaultConnection;
}

// A fresh default connection is asked for on every call. When either call is missing the result is
// none, the same as when the framework itself gives no Space.
std::optional<quint64> SkyLightSpaceProbe::activeSpace() const
{
    if (!m_functions.defaultConnection || !m_functions.getActiveSpace) {
        return std::nullopt;
    }
    return m_functions.getActiveSpace(m_functions.defaultConnection());
}

std::optional<QString> SkyLightSpaceProbe::activeMenuBarDisplay() const
{
    if (!m_functions.defaultConnection || !m_functions.copyActiveMenuBarDisplayIdentifier) {
        return std::nullopt;
    }
    return m_functions.copyActiveMenuBarDisplayIdentifier(m_functions.defaultConnection());
}

// The checks run in a fixed order and stop at the first gap, so the status names the earliest
// missing piece. displays is filled only when the status is available.
SkyLightSpaceProbe::Payload SkyLightSpaceProbe::fetchPayload() const
{
    using Status = Payload::Status;
    Payload payload;
    if (!m_functions.hasHandle) {
        payload.status = Status::noHandle;
        return payload;
    }
    if (!m_functions.defaultConnection) {
        payload.status = Status::noDefaultConnection;
        return payload;
    }
    if (!m_functions.copyManagedDisplaySpaces) {
        payload.status = Status::noCopyFunction;
        return payload;
    }
    const auto value = m_functions.copyManagedDisplaySpaces(m_functions.defaultConnection());
    if (!value) {
        payload.status = Status::returnedNil;
        return payload;
    }
    // The value is kept even when its shape is wrong, so payloadLines can still print its type and
    // size.
    payload.value = *value;
    const auto displays = R::listOfDictionaries(*value);
    if (!displays) {
        payload.status = Status::notListOfDictionaries;
        return payload;
    }
    payload.status = Status::available;
    payload.displays = *displays;
    return payload;
}

std::optional<quint64> SkyLightSpaceProbe::spaceNumber(const QVariantMap& space)
{
    if (const auto managed = R::unsignedValue(space.value(managedSpaceIDKey))) {
        return managed;
    }
    return R::unsignedValue(space.value(id64Key));
}

bool SkyLightSpaceProbe::isRegularDesktop(const QVariantMap& space)
{
    return !isFullscreenByTileLayout(space) && R::integerValue(space.value(typeKey)) == 0;
}

QStringList SkyLightSpaceProbe::currentDesktopSummaryLines(const Payload& payload) const
{
    if (payload.status != Payload::Status::available) {
        return {QStringLiteral("Current desktop summary unavailable: SkyLight display payload unavailable.")};
    }
    QStringList lines;
    // This count runs across all displays, so the global desktop number continues from one display
    // to the next.
    qint64 globalCount = 0;
    for (qsizetype d = 0; d < payload.displays.size(); ++d) {
        const QVariantMap& display = payload.displays.at(d);
        const QString identifier = displayIdentifier(display);
        const auto currentSpace = R::dictionaryValue(display.value(currentSpaceKey));
        // The current Space is identified only by its ManagedSpaceID, while listed Spaces are
        // compared through spaceNumber.
        const std::optional<quint64> current =
            currentSpace ? R::unsignedValue(currentSpace->value(managedSpaceIDKey)) : std::nullopt;
        const QList<QVariantMap> spaces = spacesOf(display);
        qint64 displayCount = 0;
        bool matched = false;
        for (qsizetype s = 0; s < spaces.size(); ++s) {
            const QVariantMap& space = spaces.at(s);
            // Counting happens before the match test, so the current Space's own numbers include
            // it. For a list of regular, fullscreen, regular(current), it reports
            // spaceIndexOnDisplay=3 and desktopNumberOnDisplay=2.
            const bool regular = isRegularDesktop(space);
            if (regular) {
                ++displayCount;
                ++globalCount;
            }
            if (spaceNumber(space) != current) {
                continue;
            }
            // Every matching Space adds its own line; the loop does not stop at the first match.
            matched = true;
            lines.append(QStringLiteral("Current desktop summary: displayIndex=%1 displayID=%2 spaceIndexOnDisplay=%3 "
                                        "desktopNumberOnDisplay=%4 globalRegularDesktopNumber=%5 managedID=%6 uuid=%7 "
                                        "type=%8 fullscreenByTileLayout=%9")
                             .arg(QString::number(d), identifier, QString::number(s + 1),
                                  regular ? QString::number(displayCount) : QStringLiteral("nil"),
                                  regular ? QString::number(globalCount) : QStringLiteral("nil"),
                                  valueText(space, managedSpaceIDKey), R::orNil(R::textValue(space.value(uuidKey))),
                                  valueText(space, typeKey), flag(isFullscreenByTileLayout(space))));
        }
        // A display with no match still gets one line, so each display contributes at least one.
        if (!matched) {
            lines.append(QStringLiteral("Current desktop summary: displayIndex=%1 displayID=%2 currentManagedID=%3 did not "
                                        "match any listed space.")
                             .arg(QString::number(d), identifier, R::numberOrNil(current)));
        }
    }
    return lines;
}

QList<SpaceIdentityRecord> SkyLightSpaceProbe::identityRecords(const Payload& payload) const
{
    QList<SpaceIdentityRecord> records;
    if (payload.status != Payload::Status::available) {
        return records;
    }
    // Numbering follows currentDesktopSummaryLines exactly, so for one payload the records'
    // desktop numbers agree with the summary lines.
    qint64 globalCount = 0;
    for (qsizetype d = 0; d < payload.displays.size(); ++d) {
        const QVariantMap& display = payload.displays.at(d);
        const QString identifier = displayIdentifier(display);
        qint64 displayCount = 0;
        const QList<QVariantMap> spaces = spacesOf(display);
        for (qsizetype s = 0; s < spaces.size(); ++s) {
            const QVariantMap& space = spaces.at(s);
            SpaceIdentityRecord record;
            const auto managed = R::unsignedValue(space.value(managedSpaceIDKey));
            const auto id64 = R::unsignedValue(space.value(id64Key));
            const auto uuid = R::textValue(space.value(uuidKey));
            // An empty "uuid" names nothing: it would merge every Space that lacks one.
            if (uuid && !uuid->isEmpty()) {
                record.uuid = *uuid;
            } else if (managed) {
                record.uuid = QString::number(*managed);
            } else if (id64) {
                record.uuid = QString::number(*id64);
            } else {
                record.uuid = QStringLiteral("display-%1-space-%2").arg(d).arg(s);
            }
            // Same preference order as spaceNumber.
            record.managedID = managed ? managed : id64;
            record.displayID = identifier;
            record.displayIndex = d;
            record.spaceIndexOnDisplay = s + 1;
            // Non-regular Spaces leave both desktop numbers absent and do not advance either
            // counter.
            if (isRegularDesktop(space)) {
                record.desktopNumberOnDisplay = ++displayCount;
                record.globalRegularDesktopNumber = ++globalCount;
            }
            record.type = R::integerValue(space.value(typeKey));
            record.isFullscreenByTileLayout = isFullscreenByTileLayout(space);
            records.append(record);
        }
    }
    return records;
}

QStringList SkyLightSpaceProbe::payloadLines(const Payload& payload) const
{
    using Status = Payload::Status;
    // Each failure status yields one line and returns early; only available reaches the detailed
    // listing.
    switch (payload.status) {
    case Status::noHandle:
        return {QStringLiteral("SkyLight dlopen failed.")};
    case Status::noDefaultConnection:
        return {QStringLiteral("SkyLight _CGSDefaultConnection unavailable.")};
    case Status::noCopyFunction:
        return {QStringLiteral("SkyLight CGSCopyManagedDisplaySpaces unavailable.")};
    case Status::returnedNil:
        return {QStringLiteral("SkyLight CGSCopyManagedDisplaySpaces returned nil.")};
    case Status::notListOfDictionaries: {
        // For a payload of the wrong shape, the count is the number of list or map entries, and 0
        // for anything else.
        const qsizetype count = R::isList(payload.value) ? payload.value.toList().size()
            : R::isDictionary(payload.value)             ? payload.value.toMap().size()
                                                         : 0;
        return {QStringLiteral("SkyLight display payload type=%1 count=%2").arg(R::typeName(payload.value)).arg(count)};
    }
    case Status::available:
        break;
    }
    // Built once, on the first call that reaches here.
    static const QStringList currentKeys{managedSpaceIDKey, id64Key, uuidKey, typeKey, QStringLiteral("pid")};
    static const QStringList spaceKeys{managedSpaceIDKey, id64Key, uuidKey, typeKey, QStringLiteral("pid"),
                                       QStringLiteral("name")};
    QStringList lines;
    lines.append(QStringLiteral("SkyLight displays=%1").arg(payload.displays.size()));
    for (qsizetype d = 0; d < payload.displays.size(); ++d) {
        const QVariantMap& display = payload.displays.at(d);
        const QList<QVariantMap> spaces = spacesOf(display);
        // A missing or non-dictionary Current Space is described as an empty dictionary.
        const QVariantMap current = R::dictionaryValue(display.value(currentSpaceKey)).value_or(QVariantMap{});
        lines.append(QStringLiteral("SkyLight display[%1] identifier=%2 keys=%3 current=%4 spaces=%5")
                         .arg(QString::number(d), displayIdentifier(display), R::joinedKeys(display),
                              R::describeSelectedKeys(current, currentKeys), QString::number(spaces.size())));
        for (qsizetype s = 0; s < spaces.size(); ++s) {
            const QVariantMap& space = spaces.at(s);
            QString typeText = QStringLiteral("nil");
            QString displayText = QStringLiteral("nil");
            // Framework calls are made only for Spaces with a number; otherwise both fields stay
            // nil. defaultConnection is called unchecked because fetchPayload of this probe sets
            // available only when that call exists.
            if (const auto number = spaceNumber(space)) {
                if (m_functions.spaceGetType) {
                    typeText = QString::number(m_functions.spaceGetType(m_functions.defaultConnection(), *number));
                }
                if (m_functions.copyManagedDisplayForSpace) {
                    displayText = R::orNil(m_functions.copyManagedDisplayForSpace(m_functions.defaultConnection(), *number));
                }
            }
            lines.append(QStringLiteral("SkyLight display[%1].space[%2] %3 typeFunction=%4 displayForSpace=%5 "
                                        "fullscreenByTileLayout=%6 windowCount=%7")
                             .arg(QString::number(d), QString::number(s), R::describeSelectedKeys(space, spaceKeys),
                                  typeText, displayText, flag(isFullscreenByTileLayout(space)),
                                  QString::number(R::listCount(space.value(QStringLiteral("windows"))))));
        }
    }
    return lines;
}

} // namespace varnulo
