#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <optional>

namespace varnulo {

// Managed numbers of the window manager's desktops that survive other desktops disappearing
// (i3 deletes empty workspaces, KDE keeps the names when a middle desktop goes). A desktop
// name gets the next number the first time it is seen and keeps it; desktops whose name is
// missing, empty or repeated are numbered by position, and each position keeps the number it
// got too. Both are remembered in a small state file, so a number the configuration holds
// always stands for the same desktop. Main thread only.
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
    using UnusableFileHandler =
        std::function<void(const QString& path, const QString& setAsidePath, const QString& reason)>;
    // A new name that could not get a number of its own: every number above those held is gone.
    using NoNumberLeftHandler = std::function<void(const QString& message)>;

    // Without a path the numbers last as long as the object.
    explicit X11DesktopNumbering(QString statePath = {});

    // $XDG_STATE_HOME/Varnulo/DesktopNumbers.json (default ~/.local/state/Varnulo/...).
    static QString defaultStatePath();

    // A reader of another program's numbers (the discovery probe): the file is read afresh for
    // every capture but never written or moved, and a name it does not hold is numbered by
    // position instead of getting a number the application has not given.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void setReservedNumbers(ReservedNumbers reserved) { m_reservedNumbers = std::move(reserved); }
    void setUnusableFileHandler(UnusableFileHandler handler) { m_unusableFileHandler = std::move(handler); }
    // Called once per object, for the first name refused.
    void setNoNumberLeftHandler(NoNumberLeftHandler handler) { m_noNumberLeftHandler = std::move(handler); }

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
    void load();
    void save(const QSet<quint64>& reserved);
    // Forgets names, lowest number first, until at most `limit` are left, keeping those in `kept`
    // and those whose number is in `reserved`.
    void forgetBeyond(qsizetype limit, const QSet<QString>& kept, const QSet<quint64>& reserved);
    bool setAsideUnusableFile(const QString& reason);
    void reportNoNumberLeft(const QString& name, const QSet<quint64>& reserved);

    QString m_statePath;
    bool m_loaded = false;
    bool m_reportedNoNumberLeft = false;
    // An unusable file that could not be moved away is never written over.
    bool m_keepFile = false;
    bool m_readOnly = false;
    Numbers m_state;
    ReservedNumbers m_reservedNumbers;
    UnusableFileHandler m_unusableFileHandler;
    NoNumberLeftHandler m_noNumberLeftHandler;
};

} // namespace varnulo
