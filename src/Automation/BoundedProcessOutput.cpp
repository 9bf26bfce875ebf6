/*
 * Caps one captured stream at a fixed number of bytes. `append` keeps as much of each chunk as
 * still fits and ignores the rest. `decodedString` turns the kept bytes into text as UTF-8.
 */
#include "Automation/BoundedProcessOutput.h"

#include <algorithm>

namespace varnulo {

// A negative limit becomes 0, after which `append` keeps nothing.
BoundedProcessOutput::BoundedProcessOutput(qint64 limitBytes)
    : m_limitBytes(std::max<qint64>(limitBytes, 0))
{
}

void BoundedProcessOutput::append(const QByteArray& chunk)
{
    if (chunk.isEmpty() || m_limitBytes < 1) {
        return;
    }
    const qint64 room = m_limitBytes - m_data.size();
    if (room <= 0) {
        return;
    }
    // Keeps only the prefix that fits: with a limit of 10, 8 bytes held and a 5-byte chunk, 2
    // bytes are kept.
    m_data.append(chunk.constData(), static_cast<qsizetype>(std::min<qint64>(room, chunk.size())));
}

QString BoundedProcessOutput::decodedString() const
{
    return QString::fromUtf8(m_data);
}

} // namespace varnulo
