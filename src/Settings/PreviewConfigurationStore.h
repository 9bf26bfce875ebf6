#pragma once

#include "Configuration/ConfigurationStoring.h"

namespace varnulo {

// In-memory stand-in for drawing the settings views and for tests: it neither validates nor
// checks the schema version, and touches no file.
class PreviewConfigurationStore : public ConfigurationStoring {
public:
    explicit PreviewConfigurationStore(AppConfiguration configuration = {});

    const AppConfiguration& configuration() const { return m_configuration; }

    QCoro::Task<AppConfiguration> loadConfiguration() override;
    QCoro::Task<> saveConfiguration(AppConfiguration configuration) override;
    QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) override;
    QCoro::Task<AppConfiguration> previewImport(QByteArray data) override;
    // Compact JSON.
    QCoro::Task<QByteArray> exportConfiguration() override;
    QCoro::Task<AppConfiguration> importConfiguration(QByteArray data) override;

protected:
    AppConfiguration m_configuration;
};

} // namespace varnulo
