#pragma once

#include <QString>

namespace varnulo::test {

// A file system mounted over a test's own folder for as long as the object lives: read-only, or
// small enough to fill. Mounting needs the privilege to mount (root, as in CI); without it
// `isMounted` is false and `reason` says why, for the test's skip message.
class ScratchMount {
public:
    // A memory file system of `bytes` over `folder`.
    static ScratchMount small(const QString& folder, qint64 bytes);
    // `folder` bound over itself, read-only.
    static ScratchMount readOnly(const QString& folder);

    ScratchMount(ScratchMount&& other) noexcept;
    ScratchMount& operator=(ScratchMount&&) = delete;
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ~ScratchMount();

    bool isMounted() const { return !m_folder.isEmpty(); }
    const QString& reason() const { return m_reason; }
    // Makes the mount read-only, or writable again; false when the system refuses.
    bool setReadOnly(bool readOnly);
    // Lets go of the mount early.
    void unmount();

private:
    ScratchMount(QString folder, QString reason, bool bind);

    QString m_folder; // empty unless mounted
    QString m_reason;
    bool m_bind = false;
};

} // namespace varnulo::test
