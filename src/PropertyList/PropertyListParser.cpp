/*
 * Sends XML bytes to XmlPropertyListReader and binary bytes through PropertyListNestingGuard
 * before plist_from_bin. Empty input, or input longer than libplist's 32-bit length, yields null.
 */
#include "PropertyList/PropertyListParser.h"

#include "PropertyList/PropertyListNestingGuard.h"
#include "PropertyList/XmlPropertyListReader.h"

#include <limits>

namespace varnulo {

plist_t PropertyListParser::parse(const QByteArray& bytes, int depthLimit)
{
    if (bytes.isEmpty() || static_cast<quint64>(bytes.size()) > std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    const auto length = static_cast<uint32_t>(bytes.size());
    // Anything not recognised as binary goes to the XML reader, which accepts or refuses it.
    if (plist_is_binary(bytes.constData(), length) == 0) {
        return XmlPropertyListReader::read(bytes, depthLimit);
    }
    if (!PropertyListNestingGuard::admits(bytes, depthLimit)) {
        return nullptr;
    }
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), length, &root);
    return root;
}

} // namespace varnulo
