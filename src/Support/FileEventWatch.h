#pragma once

#include <QByteArray>
#include <QString>

namespace varnulo {

// Watches one file with inotify: its entry in its folder (created, removed, renamed over, the
// folder itself moved) and the file itself (written, truncated, its attributes changed), so that a
// change shows as an event however soon it follows the last one, whatever the file's times say.
// Tells whether anything touched the file since the last look, apart from the one replacement
// this program announced. A path that is a symbolic link is not watched. Not thread-safe.
class FileEventWatch {
public:
    FileEventWatch() = default;
    FileEventWatch(const FileEventWatch&) = delete;
    FileEventWatch& operator=(const FileEventWatch&) = delete;
    ~FileEventWatch();

    // Watches the file at `path` as it is now, from now on; false when it cannot be watched.
    bool watch(const QString& path);
    // The file at `path` is about to be replaced by this program renaming `temporaryPath` (beside
    // it) over it: watches the new file from now on, and takes that rename as no change. False
    // when it cannot be watched.
    bool watchReplacement(const QString& path, const QString& temporaryPath);
    // Whether something touched the file since the last look (also when events were lost, or the
    // watch ended). Never waits. Watching again starts a new look.
    bool touchedSinceLastLook();
    // Whether the announced replacement has been seen.
    bool replacementSeen() const noexcept { return m_replacementSeen; }

private:
    bool watchFolderOf(const QString& path);
    void stopWatchingFile();

    int m_descriptor = -1;
    int m_folderWatch = -1;
    int m_fileWatch = -1;
    QByteArray m_folder;
    QByteArray m_name;
    // The announced replacement: the temporary file's name and its rename's cookie once moved.
    QByteArray m_temporaryName;
    quint32 m_cookie = 0;
    bool m_replacementSeen = false;
    bool m_movedSelf = false;
    bool m_touched = false;
};

} // namespace varnulo
