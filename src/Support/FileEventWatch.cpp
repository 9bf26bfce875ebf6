/*
 * Keeps one nonblocking inotify instance watching the file's folder and the file itself, and on
 * each look drains the queued events into one touched flag. Each watch call drains first, so a
 * look covers only later events. watchReplacement also remembers a temporary name, so that its
 * single rename over the path, paired by cookie, is not counted. A lost queue or an ended watch
 * counts as touched.
 */
#include "Support/FileEventWatch.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {
namespace {

// The file's entry, the files beside it (whose events name them), and the folder itself.
constexpr quint32 folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB
    | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The file itself, also when written through another name (a hard link elsewhere).
constexpr quint32 fileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;

// True only when the path itself is a symbolic link; a path lstat cannot reach counts as none.
bool isLink(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

FileEventWatch::~FileEventWatch()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

bool FileEventWatch::watchFolderOf(const QString& path)
{
    if (m_descriptor < 0) {
        // Nonblocking so a look never waits; close-on-exec so no child keeps it.
        m_descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_descriptor < 0) {
            return false;
        }
    }
    // What happened before is the caller's past look's business.
    touchedSinceLastLook();
    const QFileInfo file(path);
    m_folder = QFile::encodeName(file.absolutePath());
    m_name = QFile::encodeName(file.fileName());
    // Added again each time: the path may lead to another folder by now; the same folder keeps
    // its watch.
    const int folderWatch = ::inotify_add_watch(m_descriptor, m_folder.constData(), folderEvents);
    // inotify hands back the same watch for the same folder, so only a different folder's old
    // watch is removed.
    if (m_folderWatch >= 0 && folderWatch != m_folderWatch) {
        ::inotify_rm_watch(m_descriptor, m_folderWatch);
    }
    m_folderWatch = folderWatch;
    stopWatchingFile();
    m_temporaryName.clear();
    m_cookie = 0;
    m_replacementSeen = false;
    m_movedSelf = false;
    m_touched = false;
    return m_folderWatch >= 0 && !isLink(path);
}

void FileEventWatch::stopWatchingFile()
{
    // If the path led to the folder itself, inotify gave the file the folder's watch; removing it
    // would end the folder watch too.
    if (m_fileWatch >= 0 && m_fileWatch != m_folderWatch) {
        ::inotify_rm_watch(m_descriptor, m_fileWatch);
    }
    m_fileWatch = -1;
}

bool FileEventWatch::watch(const QString& path)
{
    if (!watchFolderOf(path)) {
        return false;
    }
    m_fileWatch = ::inotify_add_watch(m_descriptor, QFile::encodeName(path).constData(), fileEvents);
    return m_fileWatch >= 0 && m_fileWatch != m_folderWatch;
}

bool FileEventWatch::watchReplacement(const QString& path, const QString& temporaryPath)
{
    const QFileInfo temporary(temporaryPath);
    // The temporary must sit in the same folder, because the rename's two halves are matched by
    // cookie from this one folder watch.
    if (!watchFolderOf(path) || QFile::encodeName(temporary.absolutePath()) != m_folder) {
        return false;
    }
    // The temporary file is the file the path will lead to.
    m_fileWatch = ::inotify_add_watch(m_descriptor, QFile::encodeName(temporaryPath).constData(), fileEvents);
    m_temporaryName = QFile::encodeName(temporary.fileName());
    return m_fileWatch >= 0 && m_fileWatch != m_folderWatch;
}

bool FileEventWatch::touchedSinceLastLook()
{
    if (m_descriptor < 0) {
        return true;
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        // Each record is a header plus `len` bytes of NUL-padded name; the loop stops before a
        // header that would run past what was read.
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const QByteArray name = event->len > 0 ? QByteArray(event->name) : QByteArray();
            const bool announced = !m_temporaryName.isEmpty();
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                m_touched = true;
            } else if (event->wd == m_fileWatch) {
                if ((event->mask & IN_IGNORED) != 0) {
                    m_fileWatch = -1; // the file is gone
                } else if (announced && (event->mask & IN_MOVE_SELF) != 0 && !m_movedSelf) {
                    m_movedSelf = true; // the announced rename, seen from the file
                } else {
                    m_touched = true;
                }
            } else if (event->wd == m_folderWatch) {
                if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
                    m_touched = true;
                    if ((event->mask & IN_IGNORED) != 0) {
                        m_folderWatch = -1;
                    }
                } else if (announced && name == m_temporaryName) {
                    // The first move of the temporary out of its name gives the cookie; its other
                    // events do not concern the watched file.
                    if ((event->mask & IN_MOVED_FROM) != 0 && m_cookie == 0) {
                        m_cookie = event->cookie;
                    }
                } else if (name == m_name) {
                    // Counted as the announced replacement once, and only with the temporary's
                    // cookie; any other event on the name is a change.
                    if (announced && (event->mask & IN_MOVED_TO) != 0 && m_cookie != 0 && event->cookie == m_cookie
                        && !m_replacementSeen) {
                        m_replacementSeen = true;
                    } else {
                        m_touched = true;
                    }
                }
            }
            // Anything else concerns a watch given up earlier, or another file in the folder.
        }
    }
    // A watch ended by the kernel reports touched on this and every later look.
    const bool touched = m_touched || m_fileWatch < 0 || m_folderWatch < 0;
    m_touched = false;
    return touched;
}

} // namespace varnulo
