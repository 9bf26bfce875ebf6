#pragma once

#include <QByteArray>
#include <QString>

namespace varnulo {

// An advisory lock (flock) on a file of its own, which the kernel lets go however its holder
// ends. The file is made 0600 when missing, opened only as a regular file and never through a
// link, and the descriptor is not inherited by children, so one that outlives its holder does not
// keep the lock. The holder notes who it is in the file, for the message of whoever is refused;
// an existing file that cannot be opened for writing (a read-only file system) is locked through a
// read-only descriptor, without a note.
class ExclusiveLockFile {
public:
    enum class Failure {
        none,           // locked: `descriptor` holds it
        cannotOpen,     // `errorNumber` says why
        notRegularFile, // something else is at the path
        heldByAnother,  // a live holder has it; `holderNote` is what it noted
        cannotLock,     // `errorNumber` says why
    };
    struct Attempt {
        Failure failure = Failure::none;
        // Held while open; closing it lets the lock go. -1 unless locked.
        int descriptor = -1;
        int errorNumber = 0;
        QByteArray holderNote;
    };

    // Never waits. Locked, the file holds `note` (a failed write, or a file opened read-only,
    // changes nothing); refused by a holder, at most `maximumNoteSize` bytes of its note are read.
    static Attempt tryLock(const QString& path, const QByteArray& note, qsizetype maximumNoteSize);
};

} // namespace varnulo
