#include "SpaceInventory/SpacePlistReader.h"

#include "SpaceInventoryTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace varnulo;
using namespace varnulo::test;

namespace {

QByteArray xmlDocument(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>";
}

QByteArray binaryDocument(const QByteArray& body)
{
    const PlistHolder root = parseXmlPlist(body);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node(root), &bytes, &length);
    QByteArray result(bytes, static_cast<qsizetype>(length));
    std::free(bytes);
    return result;
}

QByteArray space(const QByteArray& uuid, std::optional<int> managed, const QByteArray& inner = {})
{
    QByteArray body = "<dict>";
    if (!uuid.isNull()) {
        body += "<key>uuid</key><string>" + uuid + "</string>";
    }
    if (managed) {
        body += "<key>ManagedSpaceID</key><integer>" + QByteArray::number(*managed) + "</integer>";
    }
    return body + inner + "</dict>";
}

class FixedDomain : public DefaultsDomainReading {
public:
    explicit FixedDomain(std::optional<QByteArray> bytes) : m_bytes(std::move(bytes)) {}
    std::optional<QByteArray> persistentDomain(const QString& suite, const QString& domain) override
    {
        suites.append(suite + QLatin1Char('/') + domain);
        return m_bytes;
    }
    QStringList suites;

private:
    std::optional<QByteArray> m_bytes;
};

class SpacePlistReaderTest : public ::testing::Test {
protected:
    QString writeFile(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("com.apple.spaces.plist"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QString missingPath() const { return dir.filePath(QStringLiteral("missing.plist")); }

    QTemporaryDir dir;
};

QHash<ManagedSpaceID, SpaceUUID> pairs(std::initializer_list<std::pair<quint64, const char*>> entries)
{
    QHash<ManagedSpaceID, SpaceUUID> result;
    for (const auto& [number, uuid] : entries) {
        result.insert(ManagedSpaceID{number}, SpaceUUID{QString::fromLatin1(uuid)});
    }
    return result;
}

QSet<SpaceUUID> uuids(std::initializer_list<const char*> entries)
{
    QSet<SpaceUUID> result;
    for (const char* uuid : entries) {
        result.insert(SpaceUUID{QString::fromLatin1(uuid)});
    }
    return result;
}

} // namespace

TEST_F(SpacePlistReaderTest, CollectsUuidsAndPairsAtAnyDepthInXmlAndBinary)
{
    const QByteArray body = "<dict><key>SpacesDisplayConfiguration</key><dict><key>Management Data</key><dict>"
                            "<key>Monitors</key><array>"
                            + space("A", std::nullopt) + space(QByteArray(), 3, "<key>Spaces</key><array>" + space("C", 4) + "</array>")
                            + "<dict><key>uuid</key><string></string><key>name</key>"
                              "<string>aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee</string><key>id64</key><integer>9</integer></dict>"
                            + "</array></dict></dict></dict>";
    for (const QByteArray& bytes : {xmlDocument(body), binaryDocument(body)}) {
        SpacePlistReader reader(writeFile(bytes));
        EXPECT_EQ(reader.knownSpaceUUIDs(), uuids({"A", "C", "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"}));
        EXPECT_EQ(reader.spaceUUIDsByManagedSpaceID(), pairs({{4, "C"}, {9, "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"}}));
    }
}

TEST_F(SpacePlistReaderTest, InnerPairReplacesOuterPairForTheSameNumber)
{
    SpacePlistReader reader(writeFile(xmlDocument(space("A", 7, "<key>inner</key>" + space("B", 7)))));
    const auto identities = reader.readSpacesPreferences();
    EXPECT_EQ(identities.knownSpaceUUIDs, uuids({"A", "B"}));
    EXPECT_EQ(identities.spaceUUIDsByManagedSpaceID, pairs({{7, "B"}}));
}

TEST_F(SpacePlistReaderTest, FilePairsReplaceDomainPairs)
{
    auto domain = std::make_shared<FixedDomain>(xmlDocument("<dict><key>x</key>" + space("FromDomain", 5) + "<key>y</key>" + space("Only", 6) + "</dict>"));
    SpacePlistReader reader(writeFile(binaryDocument("<array>" + space("FromFile", 5) + "</array>")), domain);
    const auto identities = reader.readSpacesPreferences();
    EXPECT_EQ(identities.knownSpaceUUIDs, uuids({"FromDomain", "Only", "FromFile"}));
    EXPECT_EQ(identities.spaceUUIDsByManagedSpaceID, pairs({{5, "FromFile"}, {6, "Only"}}));
    EXPECT_EQ(domain->suites, QStringList{QStringLiteral("com.apple.spaces/com.apple.spaces")});
}

TEST_F(SpacePlistReaderTest, MissingOrUnreadableSourcesGiveNothing)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> domain;
        std::optional<QByteArray> file;
    };
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt},
        {"file is not a property list", std::nullopt, QByteArray("not a plist at all")},
        {"file is empty", std::nullopt, QByteArray()},
        {"domain is not a dictionary", xmlDocument("<array>" + space("A", 1) + "</array>"), std::nullopt},
        {"domain bytes are garbage", QByteArray("bplist00garbage"), std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto domain = std::make_shared<FixedDomain>(entry.domain);
        SpacePlistReader reader(entry.file ? writeFile(*entry.file) : missingPath(), domain);
        EXPECT_TRUE(reader.knownSpaceUUIDs().isEmpty());
        EXPECT_TRUE(reader.spaceUUIDsByManagedSpaceID().isEmpty());
    }
}

TEST_F(SpacePlistReaderTest, WalkStopsAtItsDepthLimit)
{
    auto nested = [](int depth, const QByteArray& leaf) {
        QByteArray body = leaf;
        for (int i = 0; i < depth; ++i) {
            body = "<array>" + body + "</array>";
        }
        return body;
    };
    const QByteArray shallow = nested(10, space("Shallow", 1));
    const QByteArray deep = nested(SpacePlistReader::maximumWalkDepth + 5, space("Deep", 2));
    SpacePlistReader reader(writeFile(xmlDocument("<array>" + shallow + deep + "</array>")));
    EXPECT_EQ(reader.knownSpaceUUIDs(), uuids({"Shallow"}));
}

TEST_F(SpacePlistReaderTest, HostileNestingIsNotParsed)
{
    // Deep enough to exhaust the stack of a recursive parser.
    const int depth = 300000;
    QByteArray body;
    body.reserve(depth * 16 + 64);
    for (int i = 0; i < depth; ++i) {
        body += "<array>";
    }
    body += space("X", 1);
    for (int i = 0; i < depth; ++i) {
        body += "</array>";
    }
    SpacePlistReader reader(writeFile(xmlDocument(body)));
    EXPECT_TRUE(reader.knownSpaceUUIDs().isEmpty());
    EXPECT_EQ(SpacePlistReader::parsePropertyList(xmlDocument(body)), nullptr);

    QByteArray moderate;
    for (int i = 0; i < SpacePlistReader::maximumParseDepth + 10; ++i) {
        moderate = "<array>" + moderate + "</array>";
    }
    EXPECT_EQ(SpacePlistReader::parsePropertyList(binaryDocument(moderate)), nullptr);
    const PlistHolder accepted(SpacePlistReader::parsePropertyList(binaryDocument("<array><array/></array>")));
    EXPECT_TRUE(accepted);
}

TEST(SpacePlistReaderPath, DefaultPathIsUnderTheHomeFolder)
{
    EXPECT_TRUE(SpacePlistReader::defaultPlistPath().endsWith(QStringLiteral("/Library/Preferences/com.apple.spaces.plist")));
}

// The parser reads a tag's name up to white space, '>' or '/', so every spelling of a container
// counts toward the nesting limit; containers closed by "/>" hold nothing and count for nothing.
TEST(SpacePlistReaderNesting, EverySpellingOfAContainerCounts)
{
    const int depth = SpacePlistReader::maximumParseDepth + 10;
    const std::vector<std::pair<QByteArray, QByteArray>> spellings = {
        {"<array>", "</array>"},
        {"<array >", "</array>"},
        {"<array\n>", "</array >"},
        {"<array\t\r\n>", "</array>"},
        {"<key>k</key><dict >", "</dict>"},
    };
    for (const auto& [open, close] : spellings) {
        SCOPED_TRACE(open.toStdString());
        QByteArray body;
        for (int i = 0; i < depth; ++i) {
            body += open;
        }
        for (int i = 0; i < depth; ++i) {
            body += close;
        }
        // A dictionary chain needs a dictionary at its root.
        const QByteArray document = xmlDocument(open.startsWith("<key>") ? "<dict>" + body + "</dict>" : body);
        EXPECT_EQ(SpacePlistReader::parsePropertyList(document), nullptr);
    }

    QByteArray flat = "<array>";
    for (int i = 0; i < depth; ++i) {
        flat += i % 2 ? "<array/>" : "<dict />";
    }
    flat += "</array>";
    const PlistHolder accepted(SpacePlistReader::parsePropertyList(xmlDocument(flat)));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(plist_array_get_size(node(accepted)), static_cast<uint32_t>(depth));
}
