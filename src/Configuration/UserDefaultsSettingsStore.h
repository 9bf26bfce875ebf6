#pragma once

#include "Configuration/UserSettingsStoring.h"
#include "Support/FileSettling.h"
#include "Support/LastKnownFile.h"
#include "Support/ProgramFolders.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;
class QTimer;

namespace varnulo {

// The user settings in the user's application preferences (an INI file, organisation and
// application "Varnulo"), one key per field, with a default for every key never written.
// A settings file that cannot be read or written does not stop the application: a readable file's
// keys still win over the defaults, a choice that could not be saved is kept in memory, every
// later save tries the file again, and the problem is reported once until a save succeeds.
// A file that another program changed (edited, replaced, removed, made a link) is read again before
// the next load or save answers from or writes over what was read before; a link is written through.
// A save changes only the six keys' values (SettingsFileWriter): comments, layout and keys of the
// user's own are kept, and a text that would not read back as saved is not written.
// A file that another program changed moments ago may still be being written (an editor saving in
// place cuts it to nothing first): until it has stopped changing, an empty or unusable file leaves
// the values read before in force, saves are held rather than written over it, and an event-loop
// timer reads it again once it has settled and writes what was held. Nothing here ever sleeps.
// Emptied, the file never turns the values read before into defaults.
class UserDefaultsSettingsStore : public UserSettingsStoring {
public:
    // Larger settings files are not read: the six keys take a few hundred bytes.
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    // Uses `defaults` (not owned).
    explicit UserDefaultsSettingsStore(QSettings* defaults);
    // The settings file at `settingsPath`, checked before it is opened.
    explicit UserDefaultsSettingsStore(const QString& settingsPath);
    ~UserDefaultsSettingsStore() override;

    // The program's user settings file, where Qt keeps those of "Varnulo".
    static QString defaultSettingsPath(const ProgramFolders& folders);
    // Why the file at `path` must not be opened (not a regular file, too large, unreadable);
    // none when it can, also when it does not exist yet. Never blocks.
    static std::optional<QString> unusableFileReason(const QString& path);
    // Why the file at `path` must not be written: QSettings takes the lock file beside it around
    // every write, and anything but a regular file there would hold the write up. None when it can.
    static std::optional<QString> unusableLockReason(const QString& path);

    QSettings* defaults() const noexcept { return m_defaults; }

    UserSettings loadSettings() override;
    void saveSettings(const UserSettings& settings) override;
    UserSettings updateSettings(const std::function<void(UserSettings&)>& transform) override;

    // Resumes once the settings file, changed moments ago by another program, has settled and
    // been read again (at once when it is not changing), so that a decision taken once (at the
    // launch) rests on what the user wrote. Main thread; never blocks.
    QCoro::Task<> settled();

    // The problem with the settings file, as a sentence for the user; none since the last save
    // that succeeded, and none while there was none.
    const std::optional<QString>& problem() const noexcept { return m_problem; }
    // Called once with each problem: at the first failure after a start or a successful save (at
    // once when there already is one).
    void setProblemHandler(std::function<void(const QString&)> handler);
    // Called when a save succeeds after a problem.
    void setRecoveryHandler(std::function<void()> handler) { m_recoveryHandler = std::move(handler); }

private:
    void reportProblem(const QString& problem);
    // Opens the file at m_path afresh; a file that cannot be used leaves the settings in memory.
    void open();
    // Reads the file again when another program changed it since this store last read it.
    void reopenIfChanged();
    // Reads the file afresh after another program changed it. With `mayWait`, a file changed
    // moments ago is given the time to settle before saves go to it.
    void reopen(bool mayWait);
    // What a load answers, as things stand.
    UserSettings answer() const;
    // The six values as the file read last holds them, defaults for those it lacks.
    UserSettings valuesInFile() const;
    // The file is there but holds none of the six values: empty, or unusable.
    bool fileHoldsNoSettings() const;
    void scheduleSettlingCheck(std::chrono::milliseconds wait);
    // The file has stopped changing (or the wait's bound passed): read it, and write a held save.
    void finishSettling();
    // Writes the six keys; why the file did not take them (perhaps no words), none when it did.
    std::optional<QString> writeToFile(const UserSettings& settings);
    // The caller's own QSettings: written and synced by it.
    bool writeThroughDefaults(const UserSettings& settings);

    // The file this store opened itself; empty when the caller gave its own QSettings.
    QString m_path;
    std::unique_ptr<QSettings> m_ownedDefaults;
    QSettings* m_defaults = nullptr;
    // The last choice while the file does not hold it (or cannot be read): loads return it.
    std::optional<UserSettings> m_unsaved;
    // What this store last wrote to the file, while the file is as it left it.
    std::optional<UserSettings> m_written;
    // The file as this store last read or wrote it.
    LastKnownFile m_knownFile;
    // Another program changed the file moments ago: it is given the time to settle.
    struct Settling {
        FileSettling file;
        // What loads answered when the change was seen.
        UserSettings before;
        // The last save made meanwhile, written once the file has settled.
        std::optional<UserSettings> held;
    };
    std::optional<Settling> m_settling;
    std::unique_ptr<QTimer> m_settlingTimer;
    std::optional<QString> m_problem;
    std::function<void(const QString&)> m_problemHandler;
    std::function<void()> m_recoveryHandler;
};

} // namespace varnulo
