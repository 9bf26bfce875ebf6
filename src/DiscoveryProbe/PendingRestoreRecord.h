#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnulo {

// The settings a mutating run has flipped and not yet put back, kept on disk from just before
// the flip until the setting reads back at its earlier value, so that a run cut short (a kill, a
// lost terminal) is restored or reported by the next start. Each entry is one of the probe's
// toggles (ProbeToggle) by name and the value it had before: never a script, so what the file
// holds can only ever put one of those settings to true or false.
class PendingRestoreRecord {
public:
    struct Entry {
        QString name;
        bool value = false;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Contents {
        // One per setting, in the order they were added.
        QList<Entry> entries;
        // Entries that name no toggle or hold no Boolean, as they were written; never run.
        QStringList unreadable;
    };

    static constexpr qint64 maximumSize = 65536;

    explicit PendingRestoreRecord(QString path);

    const QString& path() const { return m_path; }
    // Empty when there is no record; none when one is there but cannot be read (not a regular
    // file, a link, too large, no JSON array).
    std::optional<Contents> read() const;
    // The entries of a readable record; empty otherwise.
    QList<Entry> entries() const;
    std::optional<Entry> entry(const QString& name) const;
    // Notes `entry` unless its setting already has one: the value from before the earliest flip
    // still owed is the one to go back to. False when the record could not be read or written.
    bool add(const Entry& entry) const;
    // Removes the setting's entry when it was recorded with `readBack`, the value the setting
    // has just been read back at; any other entry stays. False when the record could not be
    // read or written.
    bool remove(const QString& name, bool readBack) const;
    // Writes the readable entries alone, dropping the unreadable ones.
    bool keepOnly(const QList<Entry>& entries) const;
    // Moves an unreadable record aside ("<path>.unreadable-<time>"); the new path, or none.
    std::optional<QString> setAside() const;

    static QByteArray encode(const QList<Entry>& entries);
    // None when `data` is no JSON array. Entries in the earlier form (a name and the script that
    // set it back) are read only when the script is exactly the toggle's own.
    static std::optional<Contents> decode(const QByteArray& data);

private:
    bool store(const QList<Entry>& entries) const;

    QString m_path;
};

} // namespace varnulo
