#pragma once

#include "Support/FileEventWatch.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnulo {

// What this program last read from or wrote to one path, so that it can tell cheaply whether
// another program has changed the file since: an edit in place, a replacement by rename, a
// removal, a file put back, a link made or moved. Links are followed: the file they lead to
// counts. A file whose status (device, inode, size, modification and change times) is as
// remembered is taken as unchanged once its times can tell: once its contents were seen as
// remembered at a moment when no later change could leave its change time as it was. On a local
// file system a file that is not a link is also watched for events (`FileEventWatch`): while they
// show nothing but this program's own replacement since its contents were known, its status alone
// tells, also right after it was written. Otherwise, and whenever the status differs, the contents
// decide, compared with the remembered bytes. Not thread-safe: one thread at a time uses it.
class LastKnownFile {
public:
    // This program is about to rename `temporaryPath` over `path`, then to `remember` what it
    // wrote: events that the rename is its own are expected.
    void expectReplacement(const QString& path, const QString& temporaryPath);
    // The file now at `path` holds `content`: this program has just read or written it.
    void remember(const QString& path, const QByteArray& content);
    // Reads the file now at `path` (a regular file of at most `maximumSize` bytes) and remembers
    // it; remembers that none is there when there is none. A file that cannot be read is
    // remembered by its status alone, so any later change to it counts.
    void rememberCurrent(const QString& path, qint64 maximumSize);
    // Nothing is known: whatever is at the path counts as changed.
    void forget();

    // Whether the file at `path` may be another than the one remembered. A file found to hold
    // the remembered contents under a new status (touched, its mode changed, rewritten with the
    // same text) is unchanged, and remembered anew.
    bool changed(const QString& path, qint64 maximumSize);
    // Whether the file's status and events alone tell that it is the one remembered: never reads
    // the file (a `stat` at most). False also when only its contents could tell.
    bool unchangedByStatus(const QString& path);

    // The remembered contents' digest; empty when none was read.
    const QByteArray& digest() const;
    static QByteArray digestOf(const QByteArray& content);

private:
    struct Status {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNanoseconds = 0;
        qint64 changedNanoseconds = 0;
        friend bool operator==(const Status&, const Status&) = default;
    };
    // None when nothing is at the path (or it cannot be looked at).
    static std::optional<Status> statusOf(const QString& path);
    // `clockBeforeContents`: the file system's clock read before the remembered contents were
    // read; none when they were not read here.
    void rememberStatus(const QString& path, std::optional<Status> status, std::optional<qint64> clockBeforeContents);
    // Whether the file system at `path` (on `device`) stamps a change with this machine's clock
    // as the change is made.
    bool stampedByThisClock(const QString& path, quint64 device);
    // Watches the file now at `path` before its contents are read, where events can tell.
    bool watchBeforeReading(const QString& path);

    bool m_known = false;
    std::optional<Status> m_status;
    // None when the file could not be read (or there was none).
    std::optional<QByteArray> m_content;
    mutable std::optional<QByteArray> m_digest;
    // A later change is bound to show in the status.
    bool m_settled = false;
    // Events have been watched since the remembered contents were known, and showed nothing else.
    bool m_watched = false;
    // A replacement announced by `expectReplacement`, not remembered yet.
    bool m_replacementExpected = false;
    FileEventWatch m_events;
    // The last device asked about, and its answer.
    std::optional<quint64> m_clockDevice;
    bool m_clockDeviceStamped = false;
};

} // namespace varnulo
