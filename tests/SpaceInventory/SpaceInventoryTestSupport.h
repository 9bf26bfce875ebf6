#pragma once

#include "Configuration/ConfigurationStoring.h"
#include "SpaceInventory/PlatformNotificationSource.h"
#include "SpaceInventory/SkyLightPayloadReader.h"
#include "SpaceInventory/SpaceInventoryProviding.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"
#include "Support/Error.h"
#include "Support/EventLoopPost.h"

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <map>
#include <memory>

namespace varnulo::test {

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
    SpaceSnapshot space = regularSpace(display, displayOrder, std::nullopt, std::move(uuid), current);
    space.kind = SpaceKind::fullscreen;
    return space;
}

inline DisplaySnapshot display(const QString& uuid, bool isMain = false, bool menuBar = false)
{
    return DisplaySnapshot{DisplayUUID{uuid}, uuid, isMain, menuBar};
}

// One display "D" with `count` regular desktops "S1".."Sn"; desktop `current` (1-based) is shown.
inline SpaceInventorySnapshot singleDisplaySnapshot(int count, int current)
{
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
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &node);
    return PlistHolder(node);
}

inline plist_t node(const PlistHolder& holder)
{
    return static_cast<plist_t>(holder.get());
}

// A gate that coroutines wait on until the test opens it.
class Gate {
public:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void open()
    {
        m_open = true;
        auto waiters = std::exchange(m_waiters, {});
        for (auto handle : waiters) {
            postToNextTurn([handle] { handle.resume(); });
        }
    }
    bool isOpen() const { return m_open; }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Inventory provider returning queued results; each capture may wait for its own gate.
class ScriptedInventoryProvider : public SpaceInventoryProviding {
public:
    std::deque<SpaceInventoryCaptureResult> results;
    QList<InventoryRefreshReason> reasons;

    QCoro::Task<SpaceInventoryCaptureResult> captureInventory(InventoryRefreshReason reason) override
    {
        reasons.append(reason);
        if (results.empty()) {
            co_return SpaceInventoryCaptureResult::success(singleDisplaySnapshot(1, 1));
        }
        SpaceInventoryCaptureResult result = results.front();
        if (results.size() > 1) {
            results.pop_front();
        }
        co_return result;
    }
};

// Snapshot source whose refreshes complete only when the test releases them, in any order.
class ControlledSnapshotSource : public SpaceInventorySnapshotProviding {
public:
    struct Pending {
        InventoryRefreshReason reason;
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
        std::optional<SpaceInventoryCaptureResult> result;
    };

    std::optional<SpaceInventorySnapshot> latest;
    std::vector<std::shared_ptr<Pending>> pending;
    bool holdRefreshes = false;
    std::deque<SpaceInventoryCaptureResult> immediateResults;

    std::optional<SpaceInventorySnapshot> latestInventorySnapshot() const override { return latest; }

    QCoro::Task<SpaceInventoryCaptureResult> refresh(InventoryRefreshReason reason) override
    {
        auto entry = std::make_shared<Pending>();
        entry->reason = reason;
        pending.push_back(entry);
        if (holdRefreshes) {
            co_await entry->gate->wait();
        } else {
            co_await nextTurn();
            if (!immediateResults.empty()) {
                entry->result = immediateResults.front();
                immediateResults.pop_front();
            }
        }
        if (!entry->result) {
            entry->result = SpaceInventoryCaptureResult::success(singleDisplaySnapshot(1, 1));
        }
        co_return SpaceInventoryCaptureResult(*entry->result);
    }

    void release(std::size_t index, SpaceInventoryCaptureResult result)
    {
        pending.at(index)->result = std::move(result);
        pending.at(index)->gate->open();
    }
};

// A notification source the test fires by hand.
class ManualNotificationSource : public PlatformNotificationSource {
public:
    std::unique_ptr<NotificationObservation> addObserver(std::function<void()> handler) override
    {
        const int id = m_nextID++;
        m_handlers.emplace(id, std::move(handler));
        ++registrations;
        struct Token : NotificationObservation {
            ManualNotificationSource* source;
            int id;
            ~Token() override { source->m_handlers.erase(id); }
        };
        auto token = std::make_unique<Token>();
        token->source = this;
        token->id = id;
        return token;
    }

    void fire()
    {
        auto handlers = m_handlers;
        for (auto& [id, handler] : handlers) {
            handler();
        }
    }

    std::size_t observerCount() const { return m_handlers.size(); }
    int registrations = 0;

private:
    std::map<int, std::function<void()>> m_handlers;
    int m_nextID = 1;
};

// In-memory store with the update semantics the coordinator relies on; can be made to fail.
class MemoryConfigurationStore : public ConfigurationStoring {
public:
    AppConfiguration stored;
    std::optional<QString> failLoadWith;
    std::optional<QString> failUpdateWith;
    int loads = 0;
    int updates = 0;
    // Runs between the load and the transform of every update (an edit made meanwhile).
    std::function<void(AppConfiguration&)> beforeTransform;

    QCoro::Task<AppConfiguration> loadConfiguration() override
    {
        ++loads;
        co_await nextTurn();
        if (failLoadWith) {
            throw Error(*failLoadWith);
        }
        // A copy: QCoro's return_value moves from any non-const lvalue it is given.
        co_return AppConfiguration(stored);
    }
    QCoro::Task<> saveConfiguration(AppConfiguration configuration) override
    {
        stored = configuration;
        co_return;
    }
    QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) override
    {
        ++updates;
        co_await nextTurn();
        AppConfiguration working = stored;
        if (beforeTransform) {
            beforeTransform(working);
        }
        transform(working);
        if (failUpdateWith) {
            throw Error(*failUpdateWith);
        }
        stored = working;
        co_return AppConfiguration(stored);
    }
    QCoro::Task<AppConfiguration> previewImport(QByteArray) override { co_return AppConfiguration{}; }
    QCoro::Task<QByteArray> exportConfiguration() override { co_return QByteArray(); }
    QCoro::Task<AppConfiguration> importConfiguration(QByteArray) override { co_return AppConfiguration{}; }
};

} // namespace varnulo::test
