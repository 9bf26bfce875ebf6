#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnulo {

// Reads whole files that outside programs may have put in place. The file is opened without
// blocking and read only when it is a regular file within a size bound, so a FIFO, a device or a
// huge file in its place can neither freeze the caller's thread nor fill its memory.
class RegularFileReader {
public:
    // The reasons a caller gives for the files it refuses.
    struct Refusals {
        QString notRegular;                // anything but a regular file
        QString tooLarge;                  // above the bound, also a file that grows past it
        bool folderAsSystemError = false;  // a folder fails with the system's own text instead
    };

    // Whether a symbolic link in the path's last place is read through. A file the caller also
    // replaces by rename, or whose contents it trusts as its own, refuses links: the link's
    // target is none of the caller's business. A refused link counts as not regular.
    enum class SymbolicLinks { follow, refuse };

    // The bytes of a regular file of at most `maximumSize` bytes; none for anything else or
    // when opening or reading fails.
    static std::optional<QByteArray> read(const QString& path, qint64 maximumSize,
                                          SymbolicLinks links = SymbolicLinks::follow);
    // The same, throwing FileError("read", path, ...) with the system's reason or the refusal's.
    static QByteArray readOrThrow(const QString& path, qint64 maximumSize, const Refusals& refusals,
                                  SymbolicLinks links = SymbolicLinks::follow);
};

} // namespace varnulo
