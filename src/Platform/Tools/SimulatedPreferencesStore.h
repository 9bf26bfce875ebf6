#pragma once

#include "Platform/Process/ChangeOwner.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <optional>

namespace varnulo {

// The stand-ins' simulated preferences: one JSON file holding an object of domains, each an
// object of keys to values (Booleans, numbers or strings), for example
// {"com.apple.dock": {"autohide": true}}. Every operation reads the file afresh; writes
// replace it atomically (0600, folders 0700). Stand-ins run side by side (a custom action, the
// probe and a restore), so each change reads, changes and replaces the file while it holds an
// exclusive lock on "<file>.lock" beside it; a reader needs none, as the rename is atomic. A
// file that does not exist is empty; one that cannot be read or parsed, that is no regular file
// (also a symbolic link) or that is larger than `maximumFileSize` makes the operation throw, as
// does a lock file that cannot be opened as a regular file. With an owner, a change is made only
// while that program runs: once it has ended, a change throws and leaves the file as it was.
class SimulatedPreferencesStore {
public:
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    explicit SimulatedPreferencesStore(QString path, std::optional<ChangeOwner> owner = std::nullopt);

    const QString& path() const { return m_path; }

    QJsonObject domain(const QString& domain) const;
    std::optional<QJsonValue> value(const QString& domain, const QString& key) const;
    void setValue(const QString& domain, const QString& key, const QJsonValue& value);
    // True when the key existed.
    bool removeValue(const QString& domain, const QString& key);
    // True when the domain existed.
    bool removeDomain(const QString& domain);

    // "<file>.lock".
    QString lockPath() const;

private:
    QJsonObject load() const;
    void save(const QJsonObject& domains);
    // Runs `change` on the current contents under the lock and saves them when it returns true.
    bool update(const std::function<bool(QJsonObject&)>& change);

    QString m_path;
    std::optional<ChangeOwner> m_owner;
};

} // namespace varnulo
