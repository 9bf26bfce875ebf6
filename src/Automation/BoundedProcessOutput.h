#pragma once

#include <QByteArray>
#include <QString>

namespace varnulo {

// Keeps the first `limitBytes` bytes of one output stream and drops the rest, so that the
// pipe can be drained continuously without memory growing with a chatty child.
class BoundedProcessOutput {
public:
    explicit BoundedProcessOutput(qint64 limitBytes);

    void append(const QByteArray& chunk);
    const QByteArray& data() const { return m_data; }
    // UTF-8; each invalid sequence (such as a character cut by the limit) becomes U+FFFD.
    QString decodedString() const;

private:
    qint64 m_limitBytes;
    QByteArray m_data;
};

} // namespace varnulo
