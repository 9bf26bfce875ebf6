#pragma once

#include "Configuration/AppConfiguration.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>

namespace varnulo {

// The configuration document as the rest of the application sees it. Operations are
// serialised: each runs to its end before the next starts. Failures are thrown out of co_await.
class ConfigurationStoring {
public:
    virtual ~ConfigurationStoring() = default;

    // The current configuration (cached after the first load).
    virtual QCoro::Task<AppConfiguration> loadConfiguration() = 0;
    // Validates and stores the configuration (always as schema version 1).
    virtual QCoro::Task<> saveConfiguration(AppConfiguration configuration) = 0;
    // Loads, lets `transform` change the configuration in place and saves it, as one unit, so
    // concurrent updates never lose each other's changes. The transform may throw (nothing is
    // then written) and must not call the store. Returns the configuration as the transform left it.
    virtual QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) = 0;
    // Decodes and validates a document without storing it.
    virtual QCoro::Task<AppConfiguration> previewImport(QByteArray data) = 0;
    // The current configuration in the file's JSON form.
    virtual QCoro::Task<QByteArray> exportConfiguration() = 0;
    // Decodes, validates and stores a document in place of the whole configuration.
    virtual QCoro::Task<AppConfiguration> importConfiguration(QByteArray data) = 0;
};

} // namespace varnulo
