#pragma once

#include "PropertyList/PropertyListParser.h"
#include "SpaceInventory/DefaultsDomainReading.h"
#include "SpaceInventory/SpacePlistReading.h"

#include <plist/plist.h>

#include <memory>

namespace varnulo {

// Reads the "com.apple.spaces" preferences from the defaults domain and then from the file.
// Only reads; never reports an error.
class SpacePlistReader : public SpacePlistReading {
public:
    // Values nested deeper than this are not walked.
    static constexpr int maximumWalkDepth = 64;
    // Property lists nested deeper than this are not parsed at all.
    static constexpr int maximumParseDepth = PropertyListParser::maximumDepth;
    // A larger preferences file is not read.
    static constexpr qint64 maximumFileSize = 8 * 1024 * 1024;

    // `defaultsDomain` may be null: the domain then contributes nothing.
    explicit SpacePlistReader(QString plistPath, std::shared_ptr<DefaultsDomainReading> defaultsDomain = nullptr);

    // "Library/Preferences/com.apple.spaces.plist" under the user's home folder.
    static QString defaultPlistPath();

    const QString& plistPath() const { return m_plistPath; }

    QSet<SpaceUUID> knownSpaceUUIDs() override;
    QHash<ManagedSpaceID, SpaceUUID> spaceUUIDsByManagedSpaceID() override;
    Identities spaceIdentities() override;

    Identities readSpacesPreferences() const;
    static void collectSpaceIdentities(plist_t value, Identities& identities, int depth = 0);
    // PropertyListParser::parse within this reader's depth limit.
    static plist_t parsePropertyList(const QByteArray& bytes);

private:
    QString m_plistPath;
    std::shared_ptr<DefaultsDomainReading> m_defaultsDomain;
};

} // namespace varnulo
