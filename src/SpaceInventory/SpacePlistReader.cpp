#include "SpaceInventory/SpacePlistReader.h"

#include "SpaceInventory/SkyLightPayloadReader.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace varnulo {

namespace {

const QString suiteName = QStringLiteral("com.apple.spaces");

// libplist parses and frees recursively, so a hostile nesting depth would exhaust the stack;
// the depth is measured on the raw bytes first. Tags are read the way the parser reads them:
// the name ends at white space, '>' or '/', and a tag closed by "/>" holds nothing.
bool xmlNestingWithin(const QByteArray& bytes, int limit)
{
    int depth = 0;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype nextClose = -1; // the first '>' at or after the current tag's name
    auto endsName = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; };
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != '<') {
            continue;
        }
        qsizetype nameStart = i + 1;
        const bool closing = nameStart < size && data[nameStart] == '/';
        if (closing) {
            ++nameStart;
        }
        qsizetype nameEnd = nameStart;
        // Only "array" and "dict" matter; a longer name need not be read to its end.
        while (nameEnd < size && nameEnd - nameStart <= 5 && !endsName(data[nameEnd])) {
            ++nameEnd;
        }
        const QByteArrayView name(data + nameStart, nameEnd - nameStart);
        if (name != "array" && name != "dict") {
            continue;
        }
        if (closing) {
            depth = depth > 0 ? depth - 1 : 0;
            continue;
        }
        if (nextClose < nameEnd) {
            nextClose = bytes.indexOf('>', nameEnd);
            if (nextClose < 0) {
                nextClose = size; // no tag ends any more
            }
        }
        if (nextClose < size && data[nextClose - 1] == '/') {
            continue; // an empty container
        }
        if (++depth > limit) {
            return false;
        }
    }
    return true;
}

quint64 readBigEndian(const unsigned char* bytes, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

bool binaryNestingWithin(const QByteArray& bytes, int limit)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const quint64 size = static_cast<quint64>(bytes.size());
    if (size < 8 + 32) {
        return true; // too short to hold containers; libplist rejects it on its own
    }
    const unsigned char* trailer = data + size - 32;
    const int offsetSize = trailer[6];
    const int referenceSize = trailer[7];
    const quint64 objectCount = readBigEndian(trailer + 8, 8);
    const quint64 topObject = readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objectCount == 0
        || topObject >= objectCount || tableOffset >= size || objectCount > (size - tableOffset) / offsetSize) {
        return true; // malformed: libplist rejects it without recursing
    }
    auto objectOffset = [&](quint64 index) -> std::optional<quint64> {
        const quint64 offset = readBigEndian(data + tableOffset + index * offsetSize, offsetSize);
        if (offset >= size) {
            return std::nullopt;
        }
        return offset;
    };

    std::vector<int> deepestSeen(static_cast<size_t>(objectCount), -1);
    std::vector<std::pair<quint64, int>> pending{{topObject, 1}};
    quint64 work = 0;
    const quint64 workLimit = 4'000'000;
    while (!pending.empty()) {
        const auto [index, depth] = pending.back();
        pending.pop_back();
        if (depth > limit || ++work > workLimit) {
            return false;
        }
        if (deepestSeen[index] >= depth) {
            continue;
        }
        deepestSeen[index] = depth;
        const auto offset = objectOffset(index);
        if (!offset) {
            continue;
        }
        const unsigned char marker = data[*offset];
        const int type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) {
            continue;
        }
        quint64 position = *offset + 1;
        quint64 count = marker & 0x0F;
        if (count == 0x0F) {
            if (position >= size || (data[position] >> 4) != 0x1) {
                continue;
            }
            const int width = 1 << (data[position] & 0x0F);
            if (width > 8 || position + 1 + width > size) {
                continue;
            }
            count = readBigEndian(data + position + 1, width);
            position += 1 + width;
        }
        const quint64 references = type == 0xD ? count * 2 : count;
        if (count > size || position + references * referenceSize > size) {
            continue;
        }
        for (quint64 r = 0; r < references; ++r) {
            const quint64 child = readBigEndian(data + position + r * referenceSize, referenceSize);
            if (child < objectCount) {
                pending.emplace_back(child, depth + 1);
            }
        }
    }
    return true;
}

} // namespace

SpacePlistReader::SpacePlistReader(QString plistPath, std::shared_ptr<DefaultsDomainReading> defaultsDomain)
    : m_plistPath(std::move(plistPath))
    , m_defaultsDomain(std::move(defaultsDomain))
{
}

QString SpacePlistReader::defaultPlistPath()
{
    return QDir::homePath() + QStringLiteral("/Library/Preferences/com.apple.spaces.plist");
}

QSet<SpaceUUID> SpacePlistReader::knownSpaceUUIDs()
{
    return readSpacesPreferences().knownSpaceUUIDs;
}

QHash<ManagedSpaceID, SpaceUUID> SpacePlistReader::spaceUUIDsByManagedSpaceID()
{
    return readSpacesPreferences().spaceUUIDsByManagedSpaceID;
}

plist_t SpacePlistReader::parsePropertyList(const QByteArray& bytes)
{
    if (bytes.isEmpty() || static_cast<quint64>(bytes.size()) > std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    const auto length = static_cast<uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (plist_is_binary(bytes.constData(), length)) {
        if (binaryNestingWithin(bytes, maximumParseDepth)) {
            plist_from_bin(bytes.constData(), length, &root);
        }
    } else if (xmlNestingWithin(bytes, maximumParseDepth)) {
        plist_from_xml(bytes.constData(), length, &root);
    }
    return root;
}

SpacePlistReader::Identities SpacePlistReader::readSpacesPreferences() const
{
    Identities identities;
    if (m_defaultsDomain) {
        if (const auto domain = m_defaultsDomain->persistentDomain(suiteName, suiteName)) {
            PlistHolder root(parsePropertyList(*domain));
            if (SkyLightPayloadReader::isDictionary(static_cast<plist_t>(root.get()))) {
                collectSpaceIdentities(static_cast<plist_t>(root.get()), identities);
            }
        }
    }
    QFile file(m_plistPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            PlistHolder root(parsePropertyList(bytes));
            if (root) {
                collectSpaceIdentities(static_cast<plist_t>(root.get()), identities);
            }
        }
    }
    return identities;
}

void SpacePlistReader::collectSpaceIdentities(plist_t value, Identities& identities, int depth)
{
    if (!value || depth > maximumWalkDepth) {
        return;
    }
    switch (plist_get_node_type(value)) {
    case PLIST_DICT: {
        if (const auto uuid = SkyLightPayloadReader::spaceUUID(value)) {
            identities.knownSpaceUUIDs.insert(*uuid);
            if (const auto managed = SkyLightPayloadReader::managedSpaceID(value)) {
                identities.spaceUUIDsByManagedSpaceID.insert(*managed, *uuid);
            }
        }
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(value, &iterator);
        if (!iterator) {
            return;
        }
        while (true) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(value, iterator, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            std::free(key);
            collectSpaceIdentities(item, identities, depth + 1);
        }
        std::free(iterator);
        break;
    }
    case PLIST_ARRAY: {
        const uint32_t count = plist_array_get_size(value);
        for (uint32_t i = 0; i < count; ++i) {
            collectSpaceIdentities(plist_array_get_item(value, i), identities, depth + 1);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace varnulo
