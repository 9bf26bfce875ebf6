#pragma once

#include "Support/FileSettling.h"
#include "Support/LastKnownFile.h"
#include "Support/ProgramFolders.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QTimer;

namespace varnulo {

// Managed numbers of the window manager's desktops that survive other desktops disappearing
// (i3 deletes empty workspaces, KDE keeps the names when a middle desktop goes). A desktop
// name gets the next number the first time it is seen and keeps it; desktops whose name is
// missing, empty or repeated are numbered by position, and each position keeps the number it
// got too. Both are remembered in a small state file, so a number the configuration holds
// always stands for the same desktop. A number is handed out only once the file holds it, and
// none while the file cannot be used: a number that could be lost at the next start never
// becomes a configured desktop. Every capture first looks whether the file is still the one last
// read or written (its identity, then its bytes) and takes in what changed. A file found empty or
// unusable moments after it changed (an editor saving in place cuts it first) is judged only once
// it has stopped changing: until then the numbers read before hold (none at a start), nothing is
// written over it, and the next capture, or an event-loop timer once it has settled, looks again.
// Main thread only: no capture waits.
class X11DesktopNumbering {
public:
    // Names not currently shown are forgotten, lowest number first, beyond this many; a name whose
    // number a configured desktop holds is never forgotten for this limit.
    static constexpr int maximumRemembered = 256;
    // Longer names are remembered by their start and a digest of the whole, so no entry grows
    // past this many characters.
    static constexpr int maximumNameLength = 1024;
    // Room for every remembered entry at its longest with every character escaped: whatever the
    // writer keeps, the reader takes back.
    static constexpr qint64 maximumStateFileSize = 2 * 1024 * 1024;
    // Positions (from 0) whose numbers are remembered; a desktop further on is numbered afresh
    // at every capture, clear of every number held elsewhere.
    static constexpr quint32 maximumPositions = 256;
    // Numbers are whole from 1 to this, exactly; a name's number stays below "nextNumber", so
    // the largest a name can get is one less.
    static constexpr quint64 largestNumber = std::numeric_limits<quint64>::max();

    struct Identity {
        // 0: none, while the number is not stored or the file cannot be used.
        quint64 managedNumber = 0;
        std::optional<QString> uuid; // the name, upper case, when it is a UUID
    };

    // The state file's content.
    struct Numbers {
        QHash<QString, quint64> numbers;
        // The number each position (from 0) got when no single name stood there.
        QHash<quint32, quint64> positions;
        quint64 nextNumber = 1;
        friend bool operator==(const Numbers&, const Numbers&) = default;
    };

    // Numbers held elsewhere (the configuration's desktops): none goes to a desktop other than the
    // name or position the file holds it for, and a new name gets a number above all of them.
    // None while they are not known (the configuration could not be loaded): a capture then gives
    // numbers for the moment only and remembers none.
    using ReservedNumbers = std::function<std::optional<QSet<quint64>>()>;
    // A state file that could not be used; `setAsidePath` is empty when it could not be moved.
    // `numbersKept`: it was found so while running, and the numbers read before still hold (and
    // are written to the path again once it is free).
    using UnusableFileHandler = std::function<void(const QString& path, const QString& setAsidePath,
                                                   const QString& reason, bool numbersKept)>;
    // The numbers could not be written: called once until a write succeeds again. Until then a
    // desktop new to the file has no number, and the write is tried again at every capture.
    using SaveFailureHandler = std::function<void(const QString& path, const QString& reason)>;
    // Replaces the file at the path with the bytes, or throws.
    using FileWriter = std::function<void(const QString& path, const QByteArray& bytes)>;
    // The default writer: atomically, creating the folder, through a symbolic link at the path
    // (dotfiles), which stays.
    static void writeStateFile(const QString& path, const QByteArray& bytes);
    // A new name that could not get a number of its own: every number above those held is gone.
    using NoNumberLeftHandler = std::function<void(const QString& message)>;

    // Without a path the numbers last as long as the object.
    explicit X11DesktopNumbering(QString statePath = {});
    ~X11DesktopNumbering();

    // "DesktopNumbers.json" in the program's state folder.
    static QString defaultStatePath(const ProgramFolders& folders);

    // A reader of another program's numbers (the discovery probe): the file is read afresh for
    // every capture but never written or moved, and a name it does not hold is numbered by
    // position instead of getting a number the application has not given.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void setReservedNumbers(ReservedNumbers reserved) { m_reservedNumbers = std::move(reserved); }
    void setUnusableFileHandler(UnusableFileHandler handler) { m_unusableFileHandler = std::move(handler); }
    // Called once per object, for the first name refused.
    void setNoNumberLeftHandler(NoNumberLeftHandler handler) { m_noNumberLeftHandler = std::move(handler); }
    void setSaveFailureHandler(SaveFailureHandler handler) { m_saveFailureHandler = std::move(handler); }
    // writeStateFile unless set.
    void setFileWriter(FileWriter writer) { m_fileWriter = std::move(writer); }

    // One identity per desktop 0..count-1; `names` may be shorter than the count. Remembers
    // names seen for the first time and the numbers of positions numbered for the first time,
    // while the reserved numbers are known.
    QList<Identity> identities(const QStringList& names, quint32 count);

    // The name's identity key: a UUID upper case, a name longer than maximumNameLength as its
    // start and digest, any other name as it is; none when empty.
    static std::optional<QString> nameKey(const QString& name);

    // The state file's text and back; decode throws Error for anything the writer would not write.
    static QByteArray encode(const Numbers& numbers);
    static Numbers decode(const QByteArray& bytes);

private:
    void loadForReader();
    // Brings memory in line with the file when the file changed since it was last read or written.
    void lookAtFile();
    // A file being written is looked at again after `wait`, also when no capture comes.
    void lookAgainAfter(std::chrono::milliseconds wait);
    void takeIn(const Numbers& fromFile);
    // False when the numbers could not be written (or must not be, over an unusable file kept).
    bool save(const QSet<quint64>& reserved);
    // Forgets names, lowest number first, until at most `limit` are left, keeping those in `kept`
    // and those whose number is in `reserved`.
    void forgetBeyond(qsizetype limit, const QSet<QString>& kept, const QSet<quint64>& reserved);
    // Sets the unusable file aside and reports it; false when it could not be moved.
    bool setAsideUnusableFile(const QString& reason, bool numbersKept);
    void reportNoNumberLeft(const QString& name, const QSet<quint64>& reserved);

    QString m_statePath;
    bool m_loaded = false;
    bool m_reportedNoNumberLeft = false;
    bool m_reportedSaveFailure = false;
    // An unusable file that could not be moved away is never written over while it is there.
    bool m_keepFile = false;
    bool m_readOnly = false;
    // The numbers the file held are out of reach (it was unusable at the start and has not been
    // put back): no desktop gets a number, and nothing is written.
    bool m_unusable = false;
    // The file must be written: it lacks numbers memory holds (deleted, set aside, an older copy).
    bool m_saveNeeded = false;
    // The file was found empty or unusable moments after it changed and is given time to settle.
    std::optional<FileSettling> m_settling;
    std::unique_ptr<QTimer> m_settlingTimer;
    Numbers m_state;
    // The numbers handed out so far: read from the file or written to it. A capture whose new
    // numbers cannot be written falls back to these.
    Numbers m_handedOut;
    // The file as last read or written.
    LastKnownFile m_knownFile;
    ReservedNumbers m_reservedNumbers;
    UnusableFileHandler m_unusableFileHandler;
    NoNumberLeftHandler m_noNumberLeftHandler;
    SaveFailureHandler m_saveFailureHandler;
    FileWriter m_fileWriter;
};

} // namespace varnulo
