/*
 * Tests for SpacePlistReader that build property lists and check which space UUIDs and
 * managed-number pairs it reports. Documents are built as XML text, converted to binary with
 * libplist, or assembled byte by byte, then written to a temporary directory or handed over
 * through a fake defaults domain. The fixture always writes to the same file name, so each
 * writeFile call in a loop replaces the previous content. Tests also call the static
 * parsePropertyList directly to check its nesting limit, the XML values it produces, malformed
 * input, and binary documents that share, cycle or widen references.
 */
#include "SpaceInventory/SpacePlistReader.h"

#include "SpaceInventoryTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

using namespace varnulo;
using namespace varnulo::test;

namespace {

// Wraps the body in an XML declaration and a plist root element, with no DOCTYPE.
QByteArray xmlDocument(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>";
}

// Gets the binary form by parsing the XML body through the test-support parseXmlPlist and
// serialising it with plist_to_bin. The buffer libplist allocates is copied into the QByteArray
// and then released with std::free.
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

// Builds one space dictionary. A null uuid (QByteArray()) leaves out the uuid key, and no managed
// number leaves out ManagedSpaceID. For example, space("C", 4) gives
// <dict><key>uuid</key><string>C</string><key>ManagedSpaceID</key><integer>4</integer></dict>.
// Because inner is appended before the closing tag, nested spaces become children of this
// dictionary.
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

// Fake defaults source that returns fixed bytes, or nothing. It records each request as
// "suite/domain", so a test can check which domain was asked for and how many times.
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
    // Opening with Truncate makes every call overwrite the single file. The path is returned even
    // if opening fails; only the EXPECT records that failure.
    QString writeFile(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("com.apple.spaces.plist"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // Points into the temporary directory but is never created, so reading it finds no file.
    QString missingPath() const { return dir.filePath(QStringLiteral("missing.plist")); }

    QTemporaryDir dir;
};

// Turns literal pairs into the typed hash the reader returns, so expectations compare directly.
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

// UUIDs are collected at every depth. A pair appears only when a dictionary yields both a UUID and
// a number. "A" has no number, and the dictionary with number 3 has no uuid, so 3 is absent. "C",
// nested under Spaces, gives 4 to C. The expectations show that the empty uuid is not collected,
// while the last dictionary still gives the pair 9 from its name and id64 entries.
TEST_F(SpacePlistReaderTest, CollectsUuidsAndPairsAtAnyDepthInXmlAndBinary)
{
    const QByteArray body = "<dict><key>SpacesDisplayConfiguration</key><dict><key>Management Data</key><dict>"
                            "<key>Monitors</key><array>"
                            + space("A", std::nullopt) + space(QByteArray(), 3, "<key>Spaces</key><array>" + space("C", 4) + "</array>")
                            + "<dict><key>uuid</key><string></string><key>name</key>"
                              "<string>aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee</string><key>id64</key><integer>9</integer></dict>"
                            + "</array></dict></dict></dict>";
    for (const QByteArray& bytes : {xmlDocument(body), binaryDocument(body)}) {
        // Binary output begins with the "bplist" magic, so the trace tells which form failed.
        SCOPED_TRACE(bytes.startsWith("bplist") ? "binary" : "XML");
        SpacePlistReader reader(writeFile(bytes));
        EXPECT_EQ(reader.knownSpaceUUIDs(), uuids({"A", "C", "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"}));
        EXPECT_EQ(reader.spaceUUIDsByManagedSpaceID(), pairs({{4, "C"}, {9, "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"}}));
    }
}

// A managed number keeps every bit, in XML as in binary files: one above 2^63-1 is no negative
// number, and one above 2^53 is not rounded.
TEST_F(SpacePlistReaderTest, ManagedNumbersAreExactOverTheWholeRange)
{
    // These are the values named in the comment above: just past 2^53, the largest signed 64-bit
    // value, one more than that, and the largest unsigned 64-bit value.
    for (const quint64 number : {9007199254740993ULL, 9223372036854775807ULL, 9223372036854775808ULL,
                                 18446744073709551615ULL}) {
        SCOPED_TRACE(number);
        const QByteArray body = "<array><dict><key>uuid</key><string>U</string><key>ManagedSpaceID</key><integer>"
                                + QByteArray::number(number) + "</integer></dict></array>";
        for (const QByteArray& bytes : {xmlDocument(body), binaryDocument(body)}) {
            SCOPED_TRACE(bytes.startsWith("bplist") ? "binary" : "XML");
            SpacePlistReader reader(writeFile(bytes));
            EXPECT_EQ(reader.spaceUUIDsByManagedSpaceID(), pairs({{number, "U"}}));
        }
    }
}

// The outer space A and the inner space B both carry number 7. The expectation shows the inner
// pair wins, and both UUIDs are still reported as known.
TEST_F(SpacePlistReaderTest, InnerPairReplacesOuterPairForTheSameNumber)
{
    SpacePlistReader reader(writeFile(xmlDocument(space("A", 7, "<key>inner</key>" + space("B", 7)))));
    const auto identities = reader.readSpacesPreferences();
    EXPECT_EQ(identities.knownSpaceUUIDs, uuids({"A", "B"}));
    EXPECT_EQ(identities.spaceUUIDsByManagedSpaceID, pairs({{7, "B"}}));
}

// The domain offers numbers 5 and 6, and the file offers 5. The result takes the file's UUID for
// 5, keeps the domain's pair for 6, and lists UUIDs from both sources. The domain is queried
// exactly once, with com.apple.spaces as both suite and domain.
TEST_F(SpacePlistReaderTest, FilePairsReplaceDomainPairs)
{
    auto domain = std::make_shared<FixedDomain>(xmlDocument("<dict><key>x</key>" + space("FromDomain", 5) + "<key>y</key>" + space("Only", 6) + "</dict>"));
    SpacePlistReader reader(writeFile(binaryDocument("<array>" + space("FromFile", 5) + "</array>")), domain);
    const auto identities = reader.readSpacesPreferences();
    EXPECT_EQ(identities.knownSpaceUUIDs, uuids({"FromDomain", "Only", "FromFile"}));
    EXPECT_EQ(identities.spaceUUIDsByManagedSpaceID, pairs({{5, "FromFile"}, {6, "Only"}}));
    EXPECT_EQ(domain->suites, QStringList{QStringLiteral("com.apple.spaces/com.apple.spaces")});
}

// Each source that is absent or unusable must give empty results rather than an error. A domain
// whose top level is an array is ignored even though it holds a valid space.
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
        // When a case has no file bytes, the reader is pointed at a path that does not exist.
        SpacePlistReader reader(entry.file ? writeFile(*entry.file) : missingPath(), domain);
        EXPECT_TRUE(reader.knownSpaceUUIDs().isEmpty());
        EXPECT_TRUE(reader.spaceUUIDsByManagedSpaceID().isEmpty());
    }
}

// The walk limit is separate from the parse limit. The same document holds a space ten levels down
// and one maximumWalkDepth + 5 levels down, and only the shallow one is reported.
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
    // Each level adds seven bytes on opening and eight on closing, which is about sixteen, plus
    // room for the space and the wrapper.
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
    // The static parser returns nullptr for this document instead of building it.
    EXPECT_EQ(SpacePlistReader::parsePropertyList(xmlDocument(body)), nullptr);

    QByteArray moderate;
    // Builds the nesting by wrapping the string repeatedly. That is fine at this size; the
    // 300000-level case above appends in place instead.
    for (int i = 0; i < SpacePlistReader::maximumParseDepth + 10; ++i) {
        moderate = "<array>" + moderate + "</array>";
    }
    // The binary form of the same too-deep nesting is refused as well, while a two-level array is
    // accepted, so a null result is not simply the parser's default.
    EXPECT_EQ(SpacePlistReader::parsePropertyList(binaryDocument(moderate)), nullptr);
    const PlistHolder accepted(SpacePlistReader::parsePropertyList(binaryDocument("<array><array/></array>")));
    EXPECT_TRUE(accepted);
}

TEST(SpacePlistReaderPath, DefaultPathIsUnderTheHomeFolder)
{
    // Only the suffix is checked, because the home folder differs between machines.
    EXPECT_TRUE(SpacePlistReader::defaultPlistPath().endsWith(QStringLiteral("/Library/Preferences/com.apple.spaces.plist")));
}

// The parser reads a tag's name up to white space, '>' or '/', so every spelling of a container
// counts toward the nesting limit; containers closed by "/>" hold nothing and count for nothing.
TEST(SpacePlistReaderNesting, EverySpellingOfAContainerCounts)
{
    // Ten levels past the limit, so every spelling below must be refused.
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

    // Side-by-side empty containers, alternating both empty-tag spellings, must parse; the array
    // then holds exactly depth children.
    QByteArray flat = "<array>";
    for (int i = 0; i < depth; ++i) {
        flat += i % 2 ? "<array/>" : "<dict />";
    }
    flat += "</array>";
    const PlistHolder accepted(SpacePlistReader::parsePropertyList(xmlDocument(flat)));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(plist_array_get_size(node(accepted)), static_cast<uint32_t>(depth));
}

namespace {

// A binary property list of the given objects (object 0 on top), with one-byte offsets when
// they fit, else four, and two-byte object references.
QByteArray binaryList(const std::vector<QByteArray>& objects)
{
    // Each offset is the object's byte position, counted from the start and including the
    // eight-byte header.
    QByteArray bytes = "bplist00";
    std::vector<quint32> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(static_cast<quint32>(bytes.size()));
        bytes += object;
    }
    // The offset table starts right after the last object. Its position decides the offset width:
    // one byte while every offset is below 256, otherwise four.
    const quint64 table = static_cast<quint64>(bytes.size());
    const int offsetSize = table < 256 ? 1 : 4;
    for (const quint32 offset : offsets) {
        // Offsets are written big-endian, most significant byte first.
        for (int shift = (offsetSize - 1) * 8; shift >= 0; shift -= 8) {
            bytes += static_cast<char>((offset >> shift) & 0xFF);
        }
    }
    // The 32-byte trailer follows the binary plist layout. Byte 6 is the offset width and byte 7
    // the reference width (always 2 here). Bytes 8–15 hold the object count, and bytes 24–31 hold
    // the table's position, both big-endian. Bytes 16–23 stay zero, which makes object 0 the top.
    QByteArray trailer(32, '\0');
    trailer[6] = static_cast<char>(offsetSize);
    trailer[7] = 2;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<char>((static_cast<quint64>(objects.size()) >> (56 - 8 * i)) & 0xFF);
        trailer[24 + i] = static_cast<char>((table >> (56 - 8 * i)) & 0xFF);
    }
    return bytes + trailer;
}

// An array (or a dictionary when `dictionary`) object holding the given references.
QByteArray container(const std::vector<quint16>& references, bool dictionary = false)
{
    // For a dictionary the caller lists all key references first, then all value references, so
    // the entry count is half. For example, container({3, 4, 5, 6}, true) has keys 3 and 4 with
    // values 5 and 6.
    const quint64 count = dictionary ? references.size() / 2 : references.size();
    QByteArray object;
    const char type = dictionary ? '\xD0' : '\xA0';
    // A count below 15 fits in the low four bits of the type byte. Otherwise those bits are set to
    // 0x0F, and a marker byte and the count follow as two big-endian bytes.
    if (count < 15) {
        object += static_cast<char>(type | static_cast<char>(count));
    } else {
        object += static_cast<char>(type | 0x0F);
        object += '\x11';
        object += static_cast<char>(count >> 8);
        object += static_cast<char>(count & 0xFF);
    }
    for (const quint16 reference : references) {
        object += static_cast<char>(reference >> 8);
        object += static_cast<char>(reference & 0xFF);
    }
    return object;
}

// Repeats open depth times, then close depth times. The space is reserved up front so huge depths
// do not reallocate.
QByteArray nestedText(int depth, const QByteArray& open, const QByteArray& close)
{
    QByteArray body;
    body.reserve(depth * (open.size() + close.size()) + 64);
    for (int i = 0; i < depth; ++i) {
        body += open;
    }
    for (int i = 0; i < depth; ++i) {
        body += close;
    }
    return body;
}

} // namespace

// A dictionary key in UTF-16 holding U+0000 made libplist assert when the walk asked for the
// key's text; the walk never needs it.
TEST_F(SpacePlistReaderTest, KeysHoldingNulAreWalkedWithoutTheirText)
{
    // {"\0": {"uuid": "A", "ManagedSpaceID": 7}}
    const QByteArray nulKey = QByteArray("\x61\x00\x00", 3);
    // Object 0 maps key object 1 (the NUL key) to dictionary 2. Dictionary 2 maps keys 3 and 4 to
    // values 5 and 6, giving the layout in the comment above.
    const QByteArray bytes = binaryList({container({1, 2}, true), nulKey, container({3, 4, 5, 6}, true),
                                         QByteArray("\x54uuid"), QByteArray("\x5EManagedSpaceID"),
                                         QByteArray("\x51" "A"), QByteArray("\x10\x07", 2)});
    SpacePlistReader reader(writeFile(bytes));
    EXPECT_EQ(reader.spaceIdentities().knownSpaceUUIDs, uuids({"A"}));
    EXPECT_EQ(reader.spaceIdentities().spaceUUIDsByManagedSpaceID, pairs({{7, "A"}}));

    // A "uuid" whose UTF-16 text holds U+0000 is read as far as the reader can, without asserting.
    const QByteArray nulText = binaryList({container({1, 2}, true), QByteArray("\x54uuid"), QByteArray("\x62\x00\x41\x00\x00", 5)});
    SpacePlistReader textReader(writeFile(nulText));
    EXPECT_EQ(textReader.knownSpaceUUIDs().size(), 1);
}

// Tags inside comments, processing instructions, CDATA sections or quoted attribute values are
// no tags; a document that is not well formed is refused as a whole.
TEST(SpacePlistReaderNesting, ClosingTagsTheParserSkipsDoNotCount)
{
    // Ten levels past the limit, so a skipped "</array>" that were wrongly counted as a close
    // would lower the measured depth below it.
    const int deep = SpacePlistReader::maximumParseDepth + 10;
    struct Spelling {
        const char* name;
        QByteArray open;
        bool wellFormed;
    };
    // Each opening hides a "</array>" where the parser must not count it. The flag says whether
    // five levels of it form a well-formed document.
    const std::vector<Spelling> spellings = {
        {"comment", "<array><!-- </array> -->", true},
        {"processing instruction", "<array><?x </array> ?>", true},
        {"CDATA in a string", "<array><string><![CDATA[</array>]]></string>", true},
        {"quoted attribute ending like an empty tag", "<array a=\"/>\">", true},
        {"quoted attribute holding a closing tag", "<array a=\"&lt;/array>\">", true},
        {"declaration subset inside the document", "<array><!DOCTYPE x [ </array> ]>", false},
        {"NUL bytes after the tag name", QByteArray("<array\0\0><string><![CDATA[</array>]]></string>", 46), false},
    };
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        // Too deep is refused for every spelling, whether well formed or not.
        EXPECT_EQ(SpacePlistReader::parsePropertyList(xmlDocument(nestedText(deep, spelling.open, "</array>"))), nullptr);
        // A few levels deep, a well-formed spelling still parses: the limit measures, not refuses.
        const PlistHolder shallow(SpacePlistReader::parsePropertyList(xmlDocument(nestedText(5, spelling.open, "</array>"))));
        EXPECT_EQ(static_cast<bool>(shallow), spelling.wellFormed);
    }
}

// The XML reader builds the same values libplist's own parser would for what the Spaces
// preferences hold, and refuses what is not a property list.
TEST(SpacePlistReaderXml, ValuesAreReadAsLibplistReadsThem)
{
    // The body covers an entity, an integer padded with spaces, booleans, a real, a negative
    // integer, a date, base64 split by a newline, CDATA and an empty dictionary.
    const QByteArray body = "<dict><key>uuid</key><string>A &amp; B</string>"
                            "<key>ManagedSpaceID</key><integer> 7 </integer>"
                            "<key>list</key><array><true/><false/><real>1.5</real><integer>-2</integer>"
                            "<date>2001-01-02T00:00:00Z</date><data>AAE\nC</data><string><![CDATA[<x>]]></string></array>"
                            "<key>empty</key><dict/></dict>";
    const PlistHolder ours(SpacePlistReader::parsePropertyList(xmlDocument(body)));
    ASSERT_TRUE(ours);
    plist_t theirs = nullptr;
    const QByteArray document = xmlDocument(body);
    // libplist's own parser reads the same document as the reference.
    plist_from_xml(document.constData(), static_cast<uint32_t>(document.size()), &theirs);
    ASSERT_NE(theirs, nullptr);
    const auto xmlText = [](plist_t value) {
        char* text = nullptr;
        uint32_t length = 0;
        plist_to_xml(value, &text, &length);
        const QByteArray result(text, static_cast<qsizetype>(length));
        std::free(text);
        return result;
    };
    // Both trees are serialised back through plist_to_xml, so equal text means equal values and
    // types.
    EXPECT_EQ(xmlText(node(ours)), xmlText(theirs));
    plist_free(theirs);

    const std::vector<std::pair<const char*, QByteArray>> refused = {
        {"not XML", "plain text"},
        {"unclosed array", xmlDocument("<array><string>x</string>")},
        {"a value without its key", xmlDocument("<dict><string>x</string></dict>")},
        {"a key without its value", xmlDocument("<dict><key>k</key></dict>")},
        {"an unknown element", xmlDocument("<array><thing/></array>")},
        {"an unreadable integer", xmlDocument("<integer>seven</integer>")},
        {"two top values", xmlDocument("<array/><array/>")},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SpacePlistReader::parsePropertyList(bytes), nullptr);
    }
}

// A binary list's references may point back at an object or share it many times: the guard
// refuses cycles and expansions beyond the file's size instead of walking every path.
TEST(SpacePlistReaderNesting, SharedAndCyclicBinaryObjectsAreRefused)
{
    // 16,000 references of an array to itself (about 32 KB).
    EXPECT_EQ(SpacePlistReader::parsePropertyList(binaryList({container(std::vector<quint16>(16000, 0))})), nullptr);
    // Each of 24 arrays holds the next one twice: 2^24 nodes once expanded.
    std::vector<QByteArray> doubling;
    // Array i holds array i + 1 twice, and the last of the 25 objects is an empty array, so the
    // file stays tiny while full expansion grows to the count in the comment above.
    for (quint16 i = 0; i < 24; ++i) {
        doubling.push_back(container({static_cast<quint16>(i + 1), static_cast<quint16>(i + 1)}));
    }
    doubling.push_back(container({}));
    EXPECT_EQ(SpacePlistReader::parsePropertyList(binaryList(doubling)), nullptr);

    // Sharing within the file's size is fine: one string referenced by three arrays.
    const PlistHolder shared(SpacePlistReader::parsePropertyList(
        binaryList({container({1, 1, 2}), container({3}), container({3}), QByteArray("\x51" "A")})));
    ASSERT_TRUE(shared);
    EXPECT_EQ(plist_array_get_size(node(shared)), 3u);
}

// References wider than 8 bytes are accepted by libplist (it reads their last 8 bytes), so a
// guard that took such a trailer for one libplist refuses would let any nesting through.
TEST(SpacePlistReaderNesting, ReferencesWiderThanEightBytesAreRefused)
{
    // Each one-element array stores its reference to the next object in referenceSize bytes:
    // leading zeros, then the index big-endian in the last two bytes. binaryList writes a width of
    // 2, so trailer byte 7 is patched afterward to the real width.
    const auto nested = [](int depth, int referenceSize) {
        std::vector<QByteArray> objects;
        for (int i = 0; i < depth; ++i) {
            QByteArray array("\xA1");
            array += QByteArray(referenceSize - 2, '\0');
            array += static_cast<char>((i + 1) >> 8);
            array += static_cast<char>((i + 1) & 0xFF);
            objects.push_back(array);
        }
        objects.push_back(container({}));
        QByteArray bytes = binaryList(objects);
        bytes[bytes.size() - 32 + 7] = static_cast<char>(referenceSize);
        return bytes;
    };
    const int deep = SpacePlistReader::maximumParseDepth + 10;
    // Width 9 at depth past the limit and width 16 even at depth 3 are both refused. Width 2
    // passes at depth 3 and is refused only when too deep.
    EXPECT_EQ(SpacePlistReader::parsePropertyList(nested(deep, 9)), nullptr);
    EXPECT_EQ(SpacePlistReader::parsePropertyList(nested(3, 16)), nullptr);
    // The same nesting with the usual width is measured, not refused.
    EXPECT_TRUE(PlistHolder(SpacePlistReader::parsePropertyList(nested(3, 2))));
    EXPECT_EQ(SpacePlistReader::parsePropertyList(nested(deep, 2)), nullptr);
}

TEST_F(SpacePlistReaderTest, SomethingOtherThanARegularFileIsNotRead)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo.plist"));
    // Opening a FIFO for reading blocks until a writer appears, so a reader that opened it would
    // hang this test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SpacePlistReader reader(fifo);
    EXPECT_TRUE(reader.knownSpaceUUIDs().isEmpty()); // returns at once instead of waiting for a writer
}
