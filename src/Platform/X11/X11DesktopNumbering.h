#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnulo {

// Managed numbers of the window manager's desktops that survive other desktops disappearing
// (i3 deletes empty workspaces, KDE keeps the names when a middle desktop goes). A desktop
// name gets the next number the first time it is seen and keeps it, remembered in a small
// state file; desktops whose name is missing, empty or repeated are numbered by position.
class X11DesktopNumbering {
public:
    // Names not currently shown are forgotten, lowest number first, beyond this many.
    static constexpr int maximumRemembered = 256;
    static constexpr qint64 maximumStateFileSize = 64 * 1024;

    struct Identity {
        quint64 managedNumber = 0;
        std::optional<QString> uuid; // the name, upper case, when it is a UUID
    };

    // Without a path the numbers last as long as the object.
    explicit X11DesktopNumbering(QString statePath = {});

    // $XDG_STATE_HOME/Varnulo/DesktopNumbers.json (default ~/.local/state/Varnulo/...).
    static QString defaultStatePath();

    // One identity per desktop 0..count-1; `names` may be shorter than the count. Remembers
    // names seen for the first time.
    QList<Identity> identities(const QStringList& names, quint32 count);

    // The name's identity key: a UUID upper case, any other name as it is; none when empty.
    static std::optional<QString> nameKey(const QString& name);

private:
    void load();
    void save() const;

    QString m_statePath;
    bool m_loaded = false;
    QHash<QString, quint64> m_numbers;
    quint64 m_nextNumber = 1;
};

} // namespace varnulo
