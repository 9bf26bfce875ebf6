#pragma once

#include "Configuration/ConfigurationStoring.h"
#include "Support/LastKnownFile.h"
#include "Support/ProgramFolders.h"
#include "Support/SerialWorker.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace varnulo {

// Keeps the configuration document in a primary file and a backup copy with the same text.
// Every operation runs whole, one at a time in call order, on the store's own thread (an update's
// load, transform, validation and both writes are one job there), so the caller's event loop
// never waits on the files. A load answers from the last loaded or saved configuration, in memory,
// once it has seen that neither file was changed by another program since the store last read or
// wrote it; a changed file is taken in as at the first load, before anything answers from memory
// or writes over it. A file found empty or unusable moments after it changed (an editor saving in
// place cuts it first) is read again once it has stopped changing, before it is set aside or
// anything else is read in its place. Destroying the store finishes the operations already handed in.
class ConfigurationStore : public ConfigurationStoring {
public:
    static inline const QString configurationFileName = QStringLiteral("configuration.json");
    static inline const QString backupFileName = QStringLiteral("configuration.backup.json");
    // Larger files are not read: they count as unusable.
    static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

    // An unusable configuration file that was moved out of the way instead of being overwritten.
    struct SetAsideFile {
        QString originalPath;
        QString setAsidePath;
        // Why the file could not be used, e.g. the decoding error with its key path.
        QString reason;
    };

    ConfigurationStore(QString configurationPath, QString backupPath);
    ~ConfigurationStore() override;

    // Its folder among the program's: the data folder. Not created here.
    static QString defaultDirectory(const ProgramFolders& folders);

    const QString& configurationPath() const noexcept { return m_configurationPath; }
    const QString& backupPath() const noexcept { return m_backupPath; }

    QCoro::Task<AppConfiguration> loadConfiguration() override;
    QCoro::Task<> saveConfiguration(AppConfiguration configuration) override;
    QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) override;
    QCoro::Task<AppConfiguration> previewImport(QByteArray data) override;
    QCoro::Task<QByteArray> exportConfiguration() override;
    QCoro::Task<AppConfiguration> importConfiguration(QByteArray data) override;

    // Unusable configuration files that were moved aside (to a name ending in
    // ".unreadable-<timestamp>") since the last call; the list is cleared. Any thread.
    QList<SetAsideFile> takeSetAsideFiles();
    // The files another program changed while the store held their configuration, taken in since
    // the last call; the list is cleared. Any thread.
    QStringList takeOutsideChanges();
    // Copies of a configuration file as another program had changed it, kept (beside it, under a
    // name ending in ".edited-<timestamp>") because an update or import then changed some of the
    // same values; the reason names the first such key path. Since the last call; cleared. Any thread.
    QList<SetAsideFile> takeKeptCopies();
    // Called on the main thread's next turn after a file was set aside or an outside change was
    // taken in. Set it before the first operation.
    void setFileEventHandler(std::function<void()> handler) { m_fileEventHandler = std::move(handler); }

    // The last loaded or saved configuration, none before the first load. Any thread.
    std::optional<AppConfiguration> cachedConfiguration() const;

    // The JSON form of a document; fails with unsupportedSchemaVersion for another version.
    // Does not validate.
    static AppConfiguration decodeConfiguration(const QByteArray& data);
    // Pretty-printed JSON with keys in ascending order; throws EncodingError for a non-finite timeout.
    static QByteArray encodeConfiguration(const AppConfiguration& configuration);
    // Throws ConfigurationStoreError for the first rule the configuration breaks.
    static void validateConfiguration(const AppConfiguration& configuration);
    // The bytes a save writes for the configuration, stored as schema version 1 (set on it): it
    // is validated, encoded, and refused when it would be larger than a load reads back.
    static QByteArray storedBytes(AppConfiguration& configuration);

protected:
    // Renames a file without replacing an existing one; returns 0 or the errno of the failure.
    virtual int renameFile(const QString& fromPath, const QString& toPath);
    // Runs when a save's new primary waits, written, to replace the file: the moment another
    // program's edit could land between the store's last look and the replacement.
    virtual void primaryPrepared() {}
    // Runs on the store's thread while a file that another program may still be writing is given
    // the time to settle; sleeps for `duration`.
    virtual void waitForChangingFile(const QString& path, std::chrono::milliseconds duration);

private:
    // These run on the store's thread only.
    AppConfiguration load();
    // The first load's way through the files; the cache is replaced only when it succeeds.
    AppConfiguration loadFromFiles();
    void takeInOutsideChanges();
    // Runs `change` on what a load answers now and saves the result; when the result writes over a
    // value of the last outside change taken in, a copy of that change's text is kept first.
    AppConfiguration loadChangeAndSave(const std::function<void(AppConfiguration&)>& change);
    void keepOverwrittenEdit(const AppConfiguration& result);
    void announceFileEvent();
    // Writes `data`, the stored bytes of `stored`; throws ChangedWhileSaving, with nothing written,
    // when the primary changed since the load.
    void save(const AppConfiguration& stored, const QByteArray& data);
    // A save that replaces the whole configuration, after a load has taken in the files.
    void replaceAll(const AppConfiguration& configuration);
    void cache(const AppConfiguration& configuration);
    // Remembers the bytes read, usable or not, as the file's last known state.
    std::optional<AppConfiguration> readUsable(const QString& path, LastKnownFile& known, QString* reason,
                                               QByteArray* text = nullptr);
    bool setAside(const QString& path, const QString& reason);
    // The backup changed since the store last read or wrote it: unless it is a copy of the primary
    // or gone, it is set aside once it has stopped changing; one still unusable then only with
    // `setAsideUnusable`. Whether it was.
    bool takeInBackupChange(bool setAsideUnusable = true);
    // The primary, then the backup, each atomically; nothing is written over an unusable file
    // that could not be moved aside. With `unchangedPrimary`, the primary is replaced only when it
    // is still the file last read or written, looked at once its replacement is ready.
    void writeBothFiles(const QByteArray& data, bool unchangedPrimary = false);
    void ensureWritable(const QString& path);
    void removeStaleTemporaryFiles() const;

    QString m_configurationPath;
    QString m_backupPath;
    // Written on the store's thread under the mutex; read there without it.
    std::optional<AppConfiguration> m_cachedConfiguration;
    mutable std::mutex m_cacheMutex;
    // Unusable files that could not be moved aside; nothing is written over them.
    QSet<QString> m_protectedPaths;
    QHash<QString, QString> m_unusableReasons;
    int m_lastSetAsideError = 0;
    // What the store last read from or wrote to each file.
    LastKnownFile m_knownPrimary;
    LastKnownFile m_knownBackup;
    // The backup was read or written since the primary was last taken in.
    bool m_knownBackupRead = false;
    // The primary's text when the last load from the files used it; none when it did not.
    std::optional<QByteArray> m_usedPrimaryText;
    // The last usable primary another program wrote, taken in, until a save writes over one of
    // its values (and keeps its text) or another outside change replaces it: the window may still
    // show a field as it was before, and a keystroke there saves over the edit.
    struct OutsideEdit {
        AppConfiguration before;
        AppConfiguration outside;
        QByteArray text;
    };
    std::optional<OutsideEdit> m_outsideEdit;

    std::mutex m_setAsideMutex;
    QList<SetAsideFile> m_setAsideFiles;
    QStringList m_outsideChanges;
    QList<SetAsideFile> m_keptCopies;
    std::function<void()> m_fileEventHandler;

    // Writes the backup's temporary file beside the primary's during a save.
    SerialWorker m_backupPreparation;
    // Last, so it is destroyed first: queued operations still see every other member.
    SerialWorker m_worker;
};

} // namespace varnulo
