#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace varnulo {

// The stand-ins' simulated preferences: one JSON file holding an object of domains, each an
// object of keys to values (Booleans, numbers or strings), for example
// {"com.apple.dock": {"autohide": true}}. Every operation reads the file afresh; writes
// replace it atomically (0600, folders 0700). A file that does not exist is empty; one that
// cannot be read or parsed, that is no regular file (also a symbolic link) or that is larger
// than `maximumFileSize` makes the operation throw.
class SimulatedPreferencesStore {
public:
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    explicit SimulatedPreferencesStore(QString path);

    const QString& path() const { return m_path; }

    QJsonObject domain(const QString& domain) const;
    std::optional<QJsonValue> value(const QString& domain, const QString& key) const;
    void setValue(const QString& domain, const QString& key, const QJsonValue& value);
    // True when the key existed.
    bool removeValue(const QString& domain, const QString& key);
    // True when the domain existed.
    bool removeDomain(const QString& domain);

private:
    QJsonObject load() const;
    void save(const QJsonObject& domains);

    QString m_path;
};

} // namespace varnulo
