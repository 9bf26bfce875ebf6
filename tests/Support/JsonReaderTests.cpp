/*
 * Tests for JsonReader, which parses a document whose top level must be an object and reads its
 * members through require and optional accessors. These throw DecodingError on absence, null, a
 * wrong type, an out-of-range number or a malformed value. Errors carry the member's path, with
 * keys joined by dots and array indexes in brackets, built through pathOf and element when
 * descending into arrays. Optional accessors read null like absence but still reject a wrong type.
 */
#include "Support/JsonReader.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace varnulo;

namespace {

// QByteArray(json) stops at the terminating null, so the empty case gives empty text.
JsonReader reader(const char* json) { return JsonReader::parseDocument(QByteArray(json)); }

enum class Colour { red, green };
// Matching is case-sensitive, and an unknown name gives nullopt, which requireEnum must turn into
// an error.
std::optional<Colour> parseColour(const QString& raw)
{
    if (raw == QLatin1String("red")) return Colour::red;
    if (raw == QLatin1String("green")) return Colour::green;
    return std::nullopt;
}

} // namespace

TEST(JsonReader, DocumentsThatAreNotObjectsOrNotJsonAreRejected)
{
    // In order: an unclosed object, an array, a bare number, empty text, and text trailing a
    // complete object.
    for (const char* text : {"{", "[]", "42", "", "{\"a\":1} trailing"}) {
        EXPECT_THROW(reader(text), DecodingError) << text;
    }
}

TEST(JsonReader, RequiredMembersRejectAbsenceNullAndWrongTypes)
{
    // The object holds one member of each kind, so each accessor can be tried against the wrong
    // kinds.
    const auto object = reader(R"({"s":"text","n":null,"i":3,"b":true})");
    EXPECT_EQ(object.requireString(u"s"_s), QStringLiteral("text"));
    EXPECT_THROW(object.requireString(u"missing"_s), DecodingError);
    EXPECT_THROW(object.requireString(u"n"_s), DecodingError);
    EXPECT_THROW(object.requireString(u"i"_s), DecodingError);
    EXPECT_THROW(object.requireBool(u"i"_s), DecodingError);
    EXPECT_THROW(object.requireInt64(u"b"_s), DecodingError);
    EXPECT_THROW(object.requireObject(u"s"_s), DecodingError);
    EXPECT_THROW(object.requireArray(u"s"_s), DecodingError);
}

TEST(JsonReader, OptionalMembersReadNullLikeAbsenceButStillCheckTheType)
{
    const auto object = reader(R"({"n":null,"s":"x","i":4})");
    EXPECT_EQ(object.optionalString(u"n"_s), std::nullopt);
    EXPECT_EQ(object.optionalString(u"missing"_s), std::nullopt);
    EXPECT_EQ(object.optionalString(u"s"_s), QStringLiteral("x"));
    EXPECT_THROW(object.optionalString(u"i"_s), DecodingError);
    // has reports false for a null member, just as the optional accessors read null as absent.
    EXPECT_FALSE(object.has(u"n"_s));
    EXPECT_TRUE(object.has(u"s"_s));
}

TEST(JsonReader, IntegersMustBeWholeAndInRange)
{
    struct Case {
        const char* json;
        std::optional<qint64> expected;
    };
    // 2.0 is whole and accepted. 1e300 is whole but beyond qint64, so it is rejected. The qint64
    // maximum must come back exactly even though a double cannot hold it.
    const Case cases[] = {
        {R"({"v":30})", 30},
        {R"({"v":-1})", -1},
        {R"({"v":2.0})", 2},
        {R"({"v":9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"v":1.5})", std::nullopt},
        {R"({"v":1e300})", std::nullopt},
        {R"({"v":"3"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto object = reader(c.json);
        if (c.expected) {
            EXPECT_EQ(object.requireInt64(u"v"_s), *c.expected) << c.json;
        } else {
            EXPECT_THROW(object.requireInt64(u"v"_s), DecodingError) << c.json;
        }
    }
    // A negative value is rejected rather than wrapped into a large unsigned one.
    EXPECT_THROW(reader(R"({"v":-3})").requireUInt64(u"v"_s), DecodingError);
    EXPECT_EQ(reader(R"({"v":12})").requireUInt64(u"v"_s), 12u);
}

TEST(JsonReader, UuidsAreReadInEitherCaseButOnlyInTheHyphenatedForm)
{
    const QUuid expected = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_EQ(reader(R"({"u":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})").requireUuid(u"u"_s), expected);
    EXPECT_EQ(reader(R"({"u":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})").requireUuid(u"u"_s), expected);
    // Rejected in order: braces, no hyphens, non-hex text, a trailing newline, and an object that
    // wraps the string.
    for (const char* bad : {R"({"u":"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"})", R"({"u":"3F2504E04F8911D39A0C0305E82C3301"})",
                            R"({"u":"not-a-uuid"})", R"({"u":"3F2504E0-4F89-11D3-9A0C-0305E82C3301\n"})", R"({"u":{"rawValue":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"}})"}) {
        EXPECT_THROW(reader(bad).requireUuid(u"u"_s), DecodingError) << bad;
    }
}

TEST(JsonReader, EnumerationsNameTheirCaseExactly)
{
    EXPECT_EQ(reader(R"({"c":"green"})").requireEnum<Colour>(u"c"_s, parseColour), Colour::green);
    EXPECT_THROW(reader(R"({"c":"Green"})").requireEnum<Colour>(u"c"_s, parseColour), DecodingError);
    EXPECT_EQ(reader(R"({"c":null})").optionalEnum<Colour>(u"c"_s, parseColour), std::nullopt);
}

TEST(JsonReader, ErrorsNameThePathOfTheOffendingMember)
{
    const auto root = reader(R"({"desktops":[{"builtInActions":{"focus":1}}]})");
    const auto desktops = root.requireArray(u"desktops"_s);
    // element takes the array, an index and the parent's path, so errors beneath it start with
    // desktops[0].
    const auto desktop = JsonReader::element(desktops, 0, root.pathOf(u"desktops"_s));
    try {
        desktop.requireObject(u"builtInActions"_s).requireString(u"focus"_s);
        FAIL() << "expected a decoding error";
    } catch (const DecodingError& error) {
        // The path joins keys with dots and indexes in brackets, and the description repeats it.
        EXPECT_EQ(error.codingPath(), QStringLiteral("desktops[0].builtInActions.focus"));
        EXPECT_TRUE(error.description().contains(QStringLiteral("desktops[0].builtInActions.focus")));
    }
    // The element at index 0 is a number, and element throws rather than making a reader for it.
    EXPECT_THROW(JsonReader::element(QJsonArray{1}, 0, QStringLiteral("list")), DecodingError);
}
