/*
 * Wraps the in-memory preview store so a test can make loads, updates, exports or imports throw a
 * validation error that carries `message`. With a flag off, the call goes straight to the preview
 * store's own version. Updates fail by default, and the other three pass through.
 */
#pragma once

#include "Configuration/ConfigurationStoreError.h"
#include "Settings/PreviewConfigurationStore.h"

namespace varnulo::test {

// An in-memory store whose chosen operations fail with a validation error.
class FailingConfigurationStore : public PreviewConfigurationStore {
public:
    using PreviewConfigurationStore::PreviewConfigurationStore;

    bool failLoads = false;
    bool failUpdates = true;
    bool failExports = false;
    bool failImports = false;
    // Every failure uses this one text, so a test that changes it changes the error of all four
    // operations.
    QString message = QStringLiteral("Custom action names cannot be empty");

    QCoro::Task<AppConfiguration> loadConfiguration() override
    {
        // The throw is raised inside the coroutine, so the caller meets it when awaiting the
        // returned task, and the preview store is never reached for that call.
        if (failLoads) {
            throw ConfigurationStoreError::validationFailed(message);
        }
        co_return co_await PreviewConfigurationStore::loadConfiguration();
    }
    QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) override
    {
        if (failUpdates) {
            throw ConfigurationStoreError::validationFailed(message);
        }
        co_return co_await PreviewConfigurationStore::updateConfiguration(std::move(transform));
    }
    QCoro::Task<QByteArray> exportConfiguration() override
    {
        if (failExports) {
            throw ConfigurationStoreError::validationFailed(message);
        }
        co_return co_await PreviewConfigurationStore::exportConfiguration();
    }
    QCoro::Task<AppConfiguration> importConfiguration(QByteArray data) override
    {
        if (failImports) {
            throw ConfigurationStoreError::validationFailed(message);
        }
        co_return co_await PreviewConfigurationStore::importConfiguration(std::move(data));
    }
};

} // namespace varnulo::test
