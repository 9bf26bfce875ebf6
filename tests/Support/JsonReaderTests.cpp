#include "Support/JsonReader.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace varnulo;

namespace {

JsonReader reader(const char* json) { return JsonReader::parseDocument(QByteArray(json)); }

enum class Colour { red, green };
std::optional<Colour> parseColour(const QString& raw)
{
    if (raw == QLatin1String("red")) return Colour::red;
    if (raw == QLatin1String("green")) return Colour::green;
    return std::nullopt;
}

} // namespace

TEST(JsonReader, DocumentsThatAreNotObjectsOrNotJsonAreRejected)
{
    for (const char* text : {"{", "[]", "42", "", "{\"a\":1} trailing"}) {
        EXPECT_THROW(reader(text), DecodingError) << text;
    }
}

TEST(JsonReader, RequiredMembersRejectAbsenceNullAndWrongTypes)
{
    const auto object = reader(R"({"s":"text","n":null,"i":3,"b":true})");
    EXPECT_EQ(object.requireString("s"), QStringLiteral("text"));
    EXPECT_THROW(object.requireString("missing"), DecodingError);
    EXPECT_THROW(object.requireString("n"), DecodingError);
    EXPECT_THROW(object.requireString("i"), DecodingError);
    EXPECT_THROW(object.requireBool("i"), DecodingError);
    EXPECT_THROW(object.requireInt64("b"), DecodingError);
    EXPECT_THROW(object.requireObject("s"), DecodingError);
    EXPECT_THROW(object.requireArray("s"), DecodingError);
}

TEST(JsonReader, OptionalMembersReadNullLikeAbsenceButStillCheckTheType)
{
    const auto object = reader(R"({"n":null,"s":"x","i":4})");
    EXPECT_EQ(object.optionalString("n"), std::nullopt);
    EXPECT_EQ(object.optionalString("missing"), std::nullopt);
    EXPECT_EQ(object.optionalString("s"), QStringLiteral("x"));
    EXPECT_THROW(object.optionalString("i"), DecodingError);
    EXPECT_FALSE(object.has("n"));
    EXPECT_TRUE(object.has("s"));
}

TEST(JsonReader, IntegersMustBeWholeAndInRange)
{
    struct Case {
        const char* json;
        std::optional<qint64> expected;
    };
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
            EXPECT_EQ(object.requireInt64("v"), *c.expected) << c.json;
        } else {
            EXPECT_THROW(object.requireInt64("v"), DecodingError) << c.json;
        }
    }
    EXPECT_THROW(reader(R"({"v":-3})").requireUInt64("v"), DecodingError);
    EXPECT_EQ(reader(R"({"v":12})").requireUInt64("v"), 12u);
}

TEST(JsonReader, UuidsAreReadInEitherCaseButOnlyInTheHyphenatedForm)
{
    const QUuid expected = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_EQ(reader(R"({"u":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})").requireUuid("u"), expected);
    EXPECT_EQ(reader(R"({"u":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})").requireUuid("u"), expected);
    for (const char* bad : {R"({"u":"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"})", R"({"u":"3F2504E04F8911D39A0C0305E82C3301"})",
                            R"({"u":"not-a-uuid"})", R"({"u":"3F2504E0-4F89-11D3-9A0C-0305E82C3301\n"})", R"({"u":{"rawValue":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"}})"}) {
        EXPECT_THROW(reader(bad).requireUuid("u"), DecodingError) << bad;
    }
}

TEST(JsonReader, EnumerationsNameTheirCaseExactly)
{
    EXPECT_EQ(reader(R"({"c":"green"})").requireEnum<Colour>("c", parseColour), Colour::green);
    EXPECT_THROW(reader(R"({"c":"Green"})").requireEnum<Colour>("c", parseColour), DecodingError);
    EXPECT_EQ(reader(R"({"c":null})").optionalEnum<Colour>("c", parseColour), std::nullopt);
}

TEST(JsonReader, ErrorsNameThePathOfTheOffendingMember)
{
    const auto root = reader(R"({"desktops":[{"builtInActions":{"focus":1}}]})");
    const auto desktops = root.requireArray("desktops");
    const auto desktop = JsonReader::element(desktops, 0, root.pathOf("desktops"));
    try {
        desktop.requireObject("builtInActions").requireString("focus");
        FAIL() << "expected a decoding error";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.codingPath(), QStringLiteral("desktops[0].builtInActions.focus"));
        EXPECT_TRUE(error.description().contains(QStringLiteral("desktops[0].builtInActions.focus")));
    }
    EXPECT_THROW(JsonReader::element(QJsonArray{1}, 0, QStringLiteral("list")), DecodingError);
}
