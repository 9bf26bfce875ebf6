#include "Platform/Tools/SimulatedPreferencesStore.h"

#include "Support/AtomicFileWriter.h"
#include "Support/JsonTextWriter.h"
#include "Support/FileError.h"
#include "Support/RegularFileReader.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>

namespace varnulo {

SimulatedPreferencesStore::SimulatedPreferencesStore(QString path)
    : m_path(std::move(path))
{
}

QJsonObject SimulatedPreferencesStore::load() const
{
    QByteArray bytes;
    try {
        // Writes replace the file by rename, so a link in its place is refused rather than read
        // through once and then silently replaced.
        bytes = RegularFileReader::readOrThrow(m_path, maximumFileSize,
                                               {QStringLiteral("not a regular file"), QStringLiteral("larger than 1 MiB")},
                                               RegularFileReader::SymbolicLinks::refuse);
    } catch (const FileError& error) {
        if (error.errorNumber() == ENOENT) {
            return {};
        }
        throw;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw FileError(QStringLiteral("read"), m_path, QStringLiteral("the file is not a JSON object"));
    }
    return document.object();
}

void SimulatedPreferencesStore::save(const QJsonObject& domains)
{
    AtomicFileWriter::ensureFolder(QFileInfo(m_path).absolutePath());
    AtomicFileWriter::write(m_path, JsonTextWriter::write(domains, QJsonDocument::Indented));
}

QJsonObject SimulatedPreferencesStore::domain(const QString& domain) const
{
    return load().value(domain).toObject();
}

std::optional<QJsonValue> SimulatedPreferencesStore::value(const QString& domain, const QString& key) const
{
    const QJsonObject values = this->domain(domain);
    if (!values.contains(key)) {
        return std::nullopt;
    }
    return values.value(key);
}

void SimulatedPreferencesStore::setValue(const QString& domain, const QString& key, const QJsonValue& value)
{
    QJsonObject domains = load();
    QJsonObject values = domains.value(domain).toObject();
    values.insert(key, value);
    domains.insert(domain, values);
    save(domains);
}

bool SimulatedPreferencesStore::removeValue(const QString& domain, const QString& key)
{
    QJsonObject domains = load();
    QJsonObject values = domains.value(domain).toObject();
    if (!values.contains(key)) {
        return false;
    }
    values.remove(key);
    domains.insert(domain, values);
    save(domains);
    return true;
}

bool SimulatedPreferencesStore::removeDomain(const QString& domain)
{
    QJsonObject domains = load();
    if (!domains.contains(domain)) {
        return false;
    }
    domains.remove(domain);
    save(domains);
    return true;
}

} // namespace varnulo
