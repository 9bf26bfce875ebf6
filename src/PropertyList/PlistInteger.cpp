#include "PropertyList/PlistInteger.h"

#include <QByteArray>

#include <limits>
#include <new>

namespace varnulo {

plist_t PlistInteger::unsignedNode(quint64 value)
{
    if (value <= static_cast<quint64>(std::numeric_limits<qint64>::max())) {
        return plist_new_uint(value);
    }
    // Only the parsers mark a node unsigned, so the large value is parsed from its own text.
    const QByteArray xml = "<plist version=\"1.0\"><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &node);
    if (!node) {
        throw std::bad_alloc();
    }
    return node;
}

} // namespace varnulo
