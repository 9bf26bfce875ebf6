/*
 * Collects the Space UUIDs, and the mapping from managed Space ID to UUID, from two readings of
 * the spaces preferences. It reads the persistent defaults domain first and the plist file at the
 * configured path second, and merges both into one Identities. Each source is parsed within a
 * depth limit and then walked recursively. A dictionary that yields a Space UUID adds that UUID,
 * and also adds the mapping when it yields a managed ID. Every public accessor does a fresh full
 * read; nothing is cached between calls.
 */
#include "SpaceInventory/SpacePlistReader.h"

#include "PropertyList/PropertyListParser.h"
#include "SpaceInventory/SkyLightPayloadReader.h"
#include "Support/RegularFileReader.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace varnulo {

namespace {

const QString suiteName = QStringLiteral("com.apple.spaces");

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

SpacePlistReader::Identities SpacePlistReader::spaceIdentities()
{
    return readSpacesPreferences();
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
    return PropertyListParser::parse(bytes, maximumParseDepth);
}

SpacePlistReader::Identities SpacePlistReader::readSpacesPreferences() const
{
    Identities identities;
    if (m_defaultsDomain) {
        // The domain is merged first, so a mapping read later from the file replaces a domain
        // mapping for the same managed ID, because QHash insert overwrites.
        if (const auto domain = m_defaultsDomain->persistentDomain(suiteName, suiteName)) {
            PlistHolder root(parsePropertyList(*domain));
            // The domain root must be a dictionary to be walked, while the file root at 634 is
            // walked whatever its type.
            if (SkyLightPayloadReader::isDictionary(static_cast<plist_t>(root.get()))) {
                collectSpaceIdentities(static_cast<plist_t>(root.get()), identities);
            }
        }
    }
    if (const auto bytes = RegularFileReader::read(m_plistPath, maximumFileSize)) {
        PlistHolder root(parsePropertyList(*bytes));
        if (root) {
            collectSpaceIdentities(static_cast<plist_t>(root.get()), identities);
        }
    }
    return identities;
}

void SpacePlistReader::collectSpaceIdentities(plist_t value, Identities& identities, int depth)
{
    // Depth counts from 0 at the root, so a value 65 levels down is ignored together with
    // everything below it.
    if (!value || depth > maximumWalkDepth) {
        return;
    }
    switch (plist_get_node_type(value)) {
    case PLIST_DICT: {
        // A dictionary that names a Space is still walked afterwards, so Spaces nested inside it
        // are collected too.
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
            // The key is not needed, and asking for its text asserts on a key holding U+0000.
            plist_t item = nullptr;
            plist_dict_next_item(value, iterator, nullptr, &item);
            if (!item) {
                break;
            }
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
