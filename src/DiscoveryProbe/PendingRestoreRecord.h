#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace varnulo {

// The settings a mutating run has flipped and not yet put back, kept on disk from just before
// the flip until the restore is read back, so that a run cut short (a kill, a lost terminal)
// is restored or reported by the next start. Each entry is a setting's name and the script
// that sets it back to the value it had before.
class PendingRestoreRecord {
public:
    struct Entry {
        QString name;
        QString restoreScript;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr qint64 maximumSize = 65536;

    explicit PendingRestoreRecord(QString path);

    const QString& path() const { return m_path; }
    // In the order they were added; empty when there is no readable record.
    QList<Entry> entries() const;
    // False when the record could not be written.
    bool add(const Entry& entry) const;
    bool remove(const QString& name) const;

private:
    bool store(const QList<Entry>& entries) const;

    QString m_path;
};

} // namespace varnulo
