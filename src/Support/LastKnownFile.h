#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnulo {

// What this program last read from or wrote to one path, so that it can tell cheaply whether
// another program has changed the file since: an edit in place, a replacement by rename, a
// removal, a file put back, a link made or moved. Links are followed: the file they lead to
// counts. A file whose status (device, inode, size, modification and change times) is as
// remembered is taken as unchanged, unless it was changed so shortly before it was remembered
// that a later edit could leave its times alone; then, and whenever the status differs, the
// contents decide. Not thread-safe: one owner's thread uses it.
class LastKnownFile {
public:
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

    // The remembered contents' digest; empty when none was read.
    const QByteArray& digest() const noexcept { return m_digest; }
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
    void rememberStatus(std::optional<Status> status);

    bool m_known = false;
    std::optional<Status> m_status;
    QByteArray m_digest;
    // The file's times were taken too close to its last change to tell a later edit by them.
    bool m_settled = false;
};

} // namespace varnulo
