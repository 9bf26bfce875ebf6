/*
 * Keeps one AppConfiguration in memory and answers every ConfigurationStoring call from it, with
 * no suspension point in any of them. Save, update and import replace the held value; load hands
 * out a copy. previewImport only decodes, while importConfiguration decodes and then stores.
 */
#include "Settings/PreviewConfigurationStore.h"

#include "Configuration/ConfigurationCoder.h"

#include <QJsonDocument>


namespace varnulo {

PreviewConfigurationStore::PreviewConfigurationStore(AppConfiguration configuration)
    : m_configuration(std::move(configuration))
{
}

QCoro::Task<AppConfiguration> PreviewConfigurationStore::loadConfiguration()
{
    AppConfiguration copy = m_configuration;
    co_return copy;
}

QCoro::Task<> PreviewConfigurationStore::saveConfiguration(AppConfiguration configuration)
{
    m_configuration = std::move(configuration);
    co_return;
}

QCoro::Task<AppConfiguration> PreviewConfigurationStore::updateConfiguration(std::function<void(AppConfiguration&)> transform)
{
    // Changed on a copy so a throwing transform leaves the stored value alone.
    AppConfiguration changed = m_configuration;
    transform(changed);
    m_configuration = changed;
    co_return changed;
}

QCoro::Task<AppConfiguration> PreviewConfigurationStore::previewImport(QByteArray data)
{
    // Decodes only; the held configuration is left as it was.
    co_return ConfigurationCoder::decode(data);
}

QCoro::Task<QByteArray> PreviewConfigurationStore::exportConfiguration()
{
    // Through the coder's encoder first: it refuses what JSON cannot hold (non-finite timeouts).
    ConfigurationCoder::encode(m_configuration);
    co_return QJsonDocument(ConfigurationCoder::toJson(m_configuration)).toJson(QJsonDocument::Compact);
}

QCoro::Task<AppConfiguration> PreviewConfigurationStore::importConfiguration(QByteArray data)
{
    // Decoded before it is stored, so if decode throws the held configuration stays unchanged.
    AppConfiguration decoded = ConfigurationCoder::decode(data);
    m_configuration = decoded;
    co_return decoded;
}

} // namespace varnulo
