/*
 * Sits between a view model and a real store. Each call starts the inner store's work at once, so
 * stored state changes in call order. The reply, however, waits on a ReplyGate until the test
 * releases it: always for updates, and for loads and imports only when their flag is set. Tests
 * can thereby deliver replies out of order and count calls and delivered updates. Each held reply
 * takes the next slot of its own gate, so slot n belongs to the n-th held call of that kind.
 */
#pragma once

#include "Configuration/ConfigurationStoring.h"
#include "ReplyGate.h"

#include <exception>
#include <memory>

namespace varnulo::test {

// Forwards every call to another store at once, so the work happens in call order, and holds
// back the replies of updates (and, when asked, of loads and imports) until the test releases them.
class HoldingConfigurationStore : public ConfigurationStoring {
public:
    explicit HoldingConfigurationStore(std::shared_ptr<ConfigurationStoring> inner) : m_inner(std::move(inner)) {}

    ReplyGate updates;
    ReplyGate loads;
    ReplyGate imports;
    bool holdLoads = false;
    bool holdImports = false;
    int updateCalls = 0;
    int loadCalls = 0;
    // Update replies handed back so far, refusals included.
    int updatesDelivered = 0;

    QCoro::Task<AppConfiguration> loadConfiguration() override
    {
        ++loadCalls;
        AppConfiguration loaded = co_await m_inner->loadConfiguration();
        if (holdLoads) {
            co_await loads.hold();
        }
        co_return loaded;
    }
    QCoro::Task<> saveConfiguration(AppConfiguration configuration) override
    {
        co_await m_inner->saveConfiguration(std::move(configuration));
    }
    QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) override
    {
        ++updateCalls;
        std::optional<AppConfiguration> result;
        // A failure from the inner store is kept rather than thrown at once. A refused update is
        // then held exactly like a successful one and only reaches the caller after its release.
        std::exception_ptr failure;
        try {
            result = co_await m_inner->updateConfiguration(std::move(transform));
        } catch (...) {
            failure = std::current_exception();
        }
        // Every update waits here, whether it succeeded or failed, so updatesDelivered counts only
        // the replies the test has released.
        co_await updates.hold();
        ++updatesDelivered;
        if (failure) {
            std::rethrow_exception(failure);
        }
        // Only reached when the inner update returned normally, so result is always set here.
        co_return *result;
    }
    QCoro::Task<AppConfiguration> previewImport(QByteArray data) override
    {
        co_return co_await m_inner->previewImport(std::move(data));
    }
    QCoro::Task<QByteArray> exportConfiguration() override { co_return co_await m_inner->exportConfiguration(); }
    QCoro::Task<AppConfiguration> importConfiguration(QByteArray data) override
    {
        std::optional<AppConfiguration> result;
        std::exception_ptr failure;
        try {
            result = co_await m_inner->importConfiguration(std::move(data));
        } catch (...) {
            failure = std::current_exception();
        }
        if (holdImports) {
            co_await imports.hold();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return *result;
    }

private:
    std::shared_ptr<ConfigurationStoring> m_inner;
};

} // namespace varnulo::test
