/*
 * Shared builders for Space inventory tests: snapshot values with the fields tests usually vary,
 * an XML plist parser for payload tests, and an inventory provider that replays queued capture
 * results.
 */
#pragma once

#include "SpaceInventory/SkyLightPayloadReader.h"
#include "SpaceInventory/SpaceInventoryProviding.h"
#include "Support/Error.h"

#include <QCoroTask>

#include <deque>
#include <memory>

namespace varnulo::test {

// All optional ids default to absent, and the kind is always regular desktop.
inline SpaceSnapshot regularSpace(const QString& display, qint64 displayOrder, std::optional<qint64> global,
                                  std::optional<QString> uuid, bool current = false,
                                  std::optional<quint64> managed = std::nullopt)
{
    SpaceSnapshot space;
    space.uuid = uuid ? std::optional<SpaceUUID>(SpaceUUID{*uuid}) : std::nullopt;
    space.managedSpaceID = managed ? std::optional<ManagedSpaceID>(ManagedSpaceID{*managed}) : std::nullopt;
    space.displayUUID = DisplayUUID{display};
    space.kind = SpaceKind::regularDesktop;
    space.displayOrder = displayOrder;
    space.globalRegularDesktopOrder = global;
    space.isCurrentForDisplay = current;
    return space;
}

inline SpaceSnapshot fullscreenSpace(const QString& display, qint64 displayOrder, std::optional<QString> uuid,
                                     bool current = false)
{
    // Reuses the regular builder with no global order and no managed id, then switches the kind.
    SpaceSnapshot space = regularSpace(display, displayOrder, std::nullopt, std::move(uuid), current);
    space.kind = SpaceKind::fullscreen;
    return space;
}

inline DisplaySnapshot display(const QString& uuid, bool isMain = false, bool menuBar = false)
{
    // The display's name is its UUID text.
    return DisplaySnapshot{DisplayUUID{uuid}, uuid, isMain, menuBar};
}

// One display "D" with `count` regular desktops "S1".."Sn"; desktop `current` (1-based) is shown.
inline SpaceInventorySnapshot singleDisplaySnapshot(int count, int current)
{
    // A current value outside 1..count, such as 0, leaves no desktop current. Desktop i gets
    // displayOrder, global order and managed id i.
    SpaceInventorySnapshot snapshot;
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    snapshot.activeMenuBarDisplayUUID = DisplayUUID{QStringLiteral("D")};
    snapshot.displays = {display(QStringLiteral("D"), true, true)};
    for (int i = 1; i <= count; ++i) {
        snapshot.spaces.append(regularSpace(QStringLiteral("D"), i, i, QStringLiteral("S%1").arg(i), i == current,
                                            static_cast<quint64>(i)));
    }
    return snapshot;
}

inline PlistHolder parseXmlPlist(const QByteArray& body)
{
    // body is a fragment such as a dict element, wrapped here into a full plist document before
    // parsing.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &node);
    return PlistHolder(node);
}

inline plist_t node(const PlistHolder& holder)
{
    return static_cast<plist_t>(holder.get());
}

// Inventory provider returning queued results; each capture may wait for its own gate.
class ScriptedInventoryProvider : public SpaceInventoryProviding {
public:
    std::deque<SpaceInventoryCaptureResult> results;
    QList<InventoryRefreshReason> reasons;

    QCoro::Task<SpaceInventoryCaptureResult> captureInventory(InventoryRefreshReason reason) override
    {
        // Every call's reason is kept, in call order.
        reasons.append(reason);
        // An empty queue yields a one-desktop success.
        if (results.empty()) {
            co_return SpaceInventoryCaptureResult::success(singleDisplaySnapshot(1, 1));
        }
        SpaceInventoryCaptureResult result = results.front();
        // The last queued result is never popped, so it repeats: a queue {A, B} yields A, B, B, B.
        if (results.size() > 1) {
            results.pop_front();
        }
        co_return result;
    }
};

} // namespace varnulo::test
