/*
 * Follows the link chain at a path and unlinks only the file at its end.
 */
#include "Support/LinkedFileRemoval.h"

#include "Support/SymbolicLinkChain.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace varnulo {

bool LinkedFileRemoval::remove(const QString& path)
{
    const SymbolicLinkChain::End end = SymbolicLinkChain::follow(path);
    if (end.errorNumber == ENOENT) {
        return true;
    }
    if (end.errorNumber != 0) {
        errno = end.errorNumber;
        return false;
    }
    // An ENOENT from unlink means the file went meanwhile, which still counts as removed.
    return ::unlink(QFile::encodeName(end.path).constData()) == 0 || errno == ENOENT;
}

} // namespace varnulo
