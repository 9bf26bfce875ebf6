/*
 * Checks SkyLightPayloadReader, which turns a parsed property-list payload into display and space
 * records. The small readers (number conversions, managed number, UUID and kind) are each checked
 * through tables of XML snippets parsed with parseXmlPlist. readDisplays is then checked on a
 * whole payload and on payloads of the wrong shape.
 */
#include "SpaceInventory/SkyLightClientError.h"
#include "SpaceInventory/SkyLightPayloadReader.h"

#include "SpaceInventoryTestSupport.h"

#include <gtest/gtest.h>

using namespace varnulo;
using namespace varnulo::test;

namespace {

// One row of the conversion table, where nullopt means the reader rejects the value.
struct ValueCase {
    const char* xml;
    std::optional<quint64> unsignedResult;
    std::optional<qint64> integerResult;
};

} // namespace

TEST(SkyLightPayloadReader, UnsignedAndIntegerValueRules)
{
    // The rows show the rules. Integers must fit the target type. Reals are truncated toward zero,
    // so 3.9 gives 3 and -0.5 gives a signed 0. Negatives are rejected as unsigned, and NaN,
    // infinities and out-of-range reals are rejected; 1e19 fits quint64 but not qint64. Strings
    // need an optional sign followed by digits only, with no spaces or decimal point. Booleans,
    // dictionaries and arrays never convert.
    const std::vector<ValueCase> cases = {
        {"<integer>42</integer>", 42, 42},
        {"<integer>0</integer>", 0, 0},
        {"<integer>-5</integer>", std::nullopt, -5},
        {"<integer>18446744073709551615</integer>", 18446744073709551615ULL, std::nullopt},
        {"<integer>9223372036854775807</integer>", 9223372036854775807ULL, 9223372036854775807LL},
        {"<integer>-9223372036854775808</integer>", std::nullopt, std::numeric_limits<qint64>::min()},
        {"<real>3.9</real>", 3, 3},
        {"<real>-3.9</real>", std::nullopt, -3},
        {"<real>-0.5</real>", std::nullopt, 0},
        {"<real>nan</real>", std::nullopt, std::nullopt},
        {"<real>inf</real>", std::nullopt, std::nullopt},
        {"<real>-inf</real>", std::nullopt, std::nullopt},
        {"<real>1e30</real>", std::nullopt, std::nullopt},
        {"<real>1e19</real>", 10000000000000000000ULL, std::nullopt},
        {"<real>-1e19</real>", std::nullopt, std::nullopt},
        {"<string>42</string>", 42, 42},
        {"<string>+42</string>", 42, 42},
        {"<string>-42</string>", std::nullopt, -42},
        {"<string>18446744073709551615</string>", 18446744073709551615ULL, std::nullopt},
        {"<string>18446744073709551616</string>", std::nullopt, std::nullopt},
        {"<string>9223372036854775808</string>", 9223372036854775808ULL, std::nullopt},
        {"<string>-9223372036854775808</string>", std::nullopt, std::numeric_limits<qint64>::min()},
        {"<string>-9223372036854775809</string>", std::nullopt, std::nullopt},
        {"<string></string>", std::nullopt, std::nullopt},
        {"<string>+</string>", std::nullopt, std::nullopt},
        {"<string>-</string>", std::nullopt, std::nullopt},
        {"<string>4x</string>", std::nullopt, std::nullopt},
        {"<string> 4</string>", std::nullopt, std::nullopt},
        {"<string>4.0</string>", std::nullopt, std::nullopt},
        {"<true/>", std::nullopt, std::nullopt},
        {"<dict/>", std::nullopt, std::nullopt},
        {"<array/>", std::nullopt, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.xml);
        const PlistHolder value = parseXmlPlist(entry.xml);
        // A parse failure stops the row here, so it is not mistaken for a rejection by the reader.
        ASSERT_TRUE(value);
        EXPECT_EQ(SkyLightPayloadReader::unsignedValue(node(value)), entry.unsignedResult);
        EXPECT_EQ(SkyLightPayloadReader::integerValue(node(value)), entry.integerResult);
    }
    // A null node converts to nothing rather than failing.
    EXPECT_FALSE(SkyLightPayloadReader::unsignedValue(nullptr));
    EXPECT_FALSE(SkyLightPayloadReader::integerValue(nullptr));
}

TEST(SkyLightPayloadReader, ManagedNumberPrefersManagedSpaceIDThenId64)
{
    struct Case {
        const char* xml;
        std::optional<quint64> expected;
    };
    // ManagedSpaceID is used when it converts as unsigned; otherwise id64 is tried, so "4x" and -1
    // fall back to 7 and 8. A non-dictionary gives nothing.
    const std::vector<Case> cases = {
        {"<dict><key>ManagedSpaceID</key><string>42</string><key>id64</key><integer>7</integer></dict>", 42},
        {"<dict><key>ManagedSpaceID</key><string>4x</string><key>id64</key><integer>7</integer></dict>", 7},
        {"<dict><key>ManagedSpaceID</key><integer>-1</integer><key>id64</key><string>8</string></dict>", 8},
        {"<dict><key>id64</key><integer>9</integer></dict>", 9},
        {"<dict><key>uuid</key><string>A</string></dict>", std::nullopt},
        {"<dict/>", std::nullopt},
        {"<array><integer>1</integer></array>", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.xml);
        const PlistHolder dictionary = parseXmlPlist(entry.xml);
        const auto managed = SkyLightPayloadReader::managedSpaceID(node(dictionary));
        EXPECT_EQ(managed ? std::optional<quint64>(managed->rawValue) : std::nullopt, entry.expected);
    }
    EXPECT_FALSE(SkyLightPayloadReader::managedSpaceID(nullptr));
}

TEST(SkyLightPayloadReader, UuidRuleTakesUuidElseWellFormedName)
{
    struct Case {
        const char* xml;
        std::optional<QString> expected;
    };
    // A non-empty string uuid wins over name. When uuid is empty or not a string, name is used
    // only if it is exactly in hyphenated UUID form, in either letter case, so "Work", a braced
    // form and a trailing newline are all rejected.
    const std::vector<Case> cases = {
        {"<dict><key>uuid</key><string>ABC</string><key>name</key><string>11111111-2222-3333-4444-555555555555</string></dict>",
         QStringLiteral("ABC")},
        {"<dict><key>uuid</key><string></string><key>name</key><string>aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee</string></dict>",
         QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee")},
        {"<dict><key>uuid</key><string></string><key>name</key><string>Work</string></dict>", std::nullopt},
        {"<dict><key>name</key><integer>5</integer></dict>", std::nullopt},
        {"<dict><key>uuid</key><integer>5</integer><key>name</key><string>AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE</string></dict>",
         QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")},
        {"<dict><key>name</key><string>{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}</string></dict>", std::nullopt},
        {"<dict><key>name</key><string>AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\n</string></dict>", std::nullopt},
        {"<dict/>", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.xml);
        const PlistHolder dictionary = parseXmlPlist(entry.xml);
        const auto uuid = SkyLightPayloadReader::spaceUUID(node(dictionary));
        EXPECT_EQ(uuid ? std::optional<QString>(uuid->rawValue) : std::nullopt, entry.expected);
    }
}

TEST(SkyLightPayloadReader, KindRule)
{
    struct Case {
        const char* xml;
        SpaceKind expected;
    };
    // A TileLayoutManager that is a dictionary makes the space fullscreen; one of any other type
    // is ignored. type 0 means a regular desktop and is read with the integer rules above, so the
    // string "0" and the real 0.5 both count. Any other or unreadable type is unknown.
    const std::vector<Case> cases = {
        {"<dict><key>TileLayoutManager</key><dict/><key>type</key><integer>0</integer></dict>", SpaceKind::fullscreen},
        {"<dict><key>TileLayoutManager</key><string>x</string><key>type</key><integer>0</integer></dict>",
         SpaceKind::regularDesktop},
        {"<dict><key>type</key><integer>4</integer></dict>", SpaceKind::unknown},
        {"<dict><key>type</key><string>0</string></dict>", SpaceKind::regularDesktop},
        {"<dict><key>type</key><real>0.5</real></dict>", SpaceKind::regularDesktop},
        {"<dict><key>type</key><real>nan</real></dict>", SpaceKind::unknown},
        {"<dict><key>type</key><string>zero</string></dict>", SpaceKind::unknown},
        {"<dict/>", SpaceKind::unknown},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.xml);
        const PlistHolder dictionary = parseXmlPlist(entry.xml);
        EXPECT_EQ(SkyLightPayloadReader::spaceKind(node(dictionary)), entry.expected);
    }
}

TEST(SkyLightPayloadReader, ReadsDisplaysInOrderAndLeavesOutUnreadableOnes)
{
    // There are four display entries. D1 is complete. The entry with an integer identifier is
    // dropped. The entry with an empty identifier is kept, although its current space is not a
    // dictionary and neither of its space entries is readable. D3's Spaces is not an array.
    const PlistHolder payload = parseXmlPlist(R"(<array>
        <dict><key>Display Identifier</key><string>D1</string>
              <key>Current Space</key><dict><key>ManagedSpaceID</key><integer>5</integer><key>uuid</key><string>U5</string></dict>
              <key>Spaces</key><array>
                 <dict><key>ManagedSpaceID</key><integer>5</integer><key>uuid</key><string>U5</string><key>type</key><integer>0</integer></dict>
                 <dict><key>id64</key><integer>6</integer><key>TileLayoutManager</key><dict/><key>type</key><integer>4</integer></dict>
              </array></dict>
        <dict><key>Display Identifier</key><integer>3</integer></dict>
        <dict><key>Display Identifier</key><string></string>
              <key>Current Space</key><string>not a dictionary</string>
              <key>Spaces</key><array><dict/><string>odd</string></array></dict>
        <dict><key>Display Identifier</key><string>D3</string><key>Spaces</key><string>none</string></dict>
    </array>)");
    const auto displays = SkyLightPayloadReader::readDisplays(node(payload));
    ASSERT_EQ(displays.size(), 3);
    EXPECT_EQ(displays[0].displayIdentifier.rawValue, QStringLiteral("D1"));
    EXPECT_EQ(displays[0].currentManagedSpaceID, ManagedSpaceID{5});
    EXPECT_EQ(displays[0].currentSpaceUUID, SpaceUUID{QStringLiteral("U5")});
    ASSERT_EQ(displays[0].spaces.size(), 2);
    // In the second space, id64 supplies the managed number because ManagedSpaceID is absent, and
    // the dictionary TileLayoutManager makes the space fullscreen even though type is 4. The last
    // field numbers the spaces from 1 in array order.
    EXPECT_EQ(displays[0].spaces[0], (SkyLightSpace{SpaceUUID{QStringLiteral("U5")}, ManagedSpaceID{5}, SpaceKind::regularDesktop, 1}));
    EXPECT_EQ(displays[0].spaces[1], (SkyLightSpace{std::nullopt, ManagedSpaceID{6}, SpaceKind::fullscreen, 2}));
    // An empty identifier string is kept as it is; it does not cause the display to be dropped.
    EXPECT_EQ(displays[1].displayIdentifier.rawValue, QString());
    EXPECT_FALSE(displays[1].currentManagedSpaceID);
    EXPECT_TRUE(displays[1].spaces.isEmpty());
    EXPECT_EQ(displays[2].displayIdentifier.rawValue, QStringLiteral("D3"));
    EXPECT_TRUE(displays[2].spaces.isEmpty());
}

TEST(SkyLightPayloadReader, RejectsPayloadsOfAnotherShape)
{
    struct Case {
        const char* xml;
        const char* message;
    };
    // Anything other than an array of dictionaries is rejected, and the message names the
    // Foundation class. An array holding a non-dictionary reports NSArray, the type of the whole
    // payload.
    const std::vector<Case> cases = {
        {"<dict/>", "Display payload type was NSDictionary"},
        {"<array><dict/><string>x</string></array>", "Display payload type was NSArray"},
        {"<string>x</string>", "Display payload type was NSString"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.xml);
        const PlistHolder payload = parseXmlPlist(entry.xml);
        try {
            SkyLightPayloadReader::readDisplays(node(payload));
            ADD_FAILURE() << "no error";
        } catch (const SkyLightClientError& error) {
            EXPECT_EQ(error.kind(), SkyLightClientError::Kind::invalidPayload);
            EXPECT_EQ(error.message(), QString::fromLatin1(entry.message));
        }
    }
    try {
        // A null payload is reported as the SkyLight call having returned nil.
        SkyLightPayloadReader::readDisplays(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const SkyLightClientError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("CGSCopyManagedDisplaySpaces returned nil"));
    }
    // An empty array is valid and yields no displays.
    const PlistHolder empty = parseXmlPlist("<array/>");
    EXPECT_TRUE(SkyLightPayloadReader::readDisplays(node(empty)).isEmpty());
}
