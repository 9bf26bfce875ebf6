/*
 * Tests for JsonNumberLiterals, which finds the raw text of number literals at JSON pointers and
 * reads whole numbers from that text exactly as unsigned 64-bit values, and for
 * JsonTextWriter::quoted. Each check is measured against Qt's own reader. A literal must be found
 * where QJsonDocument puts the number, exactUnsigned must agree with Qt's double wherever that
 * double is exact, and a quoted string must read back unchanged. An exhaustive sweep over short
 * literals also covers forms Qt accepts that strict JSON does not.
 */
#include "Support/JsonNumberLiterals.h"
#include "Support/JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace varnulo;

namespace {

// What Qt's reader keeps at a pointer whose keys need no escaping.
QJsonValue qtValueAt(const QJsonDocument& document, const QString& pointer)
{
    // Segments are used raw, so this helper only serves keys without ~ or / escapes; callers skip
    // pointers that hold a tilde.
    QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    // mid(1) drops the empty segment before the leading slash. A segment indexes an array when the
    // value is an array; otherwise it is looked up as an object key.
    for (const QString& segment : pointer.split(QLatin1Char('/')).mid(1)) {
        value = value.isArray() ? value.toArray().at(segment.toInt()) : value.toObject().value(segment);
    }
    return value;
}

} // namespace

TEST(JsonNumberLiterals, WholeNumbersAreReadExactlyInEveryNotation)
{
    struct Case {
        const char* literal;
        // nullopt marks text that is not a whole, non-negative number fitting in quint64, or that
        // is not a number Qt reads at all.
        std::optional<quint64> value;
    };
    // The cases show that the exponent can cancel fraction digits: 10.50e1 is 105.0, so 105.
    // 1844674407370955161.5e1 reaches the quint64 maximum only through its exponent, while
    // 18446744073709551615.5 fails on its fraction. A zero mantissa with a huge exponent stays 0,
    // yet 1 with the same exponent is rejected. 2^53+1 must survive even when written with .0.
    const Case cases[] = {
        {"0", 0},
        {"-0", 0},
        {"0.000e99", 0},
        {"7", 7},
        {"100", 100},
        {"1e2", 100},
        {"1E+2", 100},
        {"100.0", 100},
        {"1000e-1", 100},
        {"10.50e1", 105},
        {"9007199254740993", 9007199254740993ULL},
        // A double would make this 9007199254740992.
        {"9007199254740993.0", 9007199254740993ULL},
        {"9223372036854775808", 9223372036854775808ULL},
        {"18446744073709551615", 18446744073709551615ULL},
        {"1844674407370955161.5e1", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551615.5", std::nullopt},
        {"1e20", std::nullopt},
        {"1e19", 10000000000000000000ULL},
        {"1e999999999999999999999", std::nullopt},
        {"1e-999999999999999999999", std::nullopt},
        {"0e999999999999999999999", 0},
        {"1.5", std::nullopt},
        {"150e-2", std::nullopt},
        {"0.1", std::nullopt},
        {"-1", std::nullopt},
        {"-1e2", std::nullopt},
        {"01", std::nullopt},
        // Qt's reader takes either side of the point left empty.
        {"1.", 1},
        {".1e1", 1},
        {"5.e1", 50},
        {"-.0", 0},
        {".5", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"+1", std::nullopt},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.literal);
        // QByteArrayView of a C string stops before the terminating null, so the empty case is a
        // truly empty view.
        EXPECT_EQ(JsonNumberLiterals::exactUnsigned(QByteArrayView(entry.literal)), entry.value);
    }
}

// Each literal is found where Qt's reader puts the number; a repeated key gives the last one, as
// Qt keeps it, whatever stood under the earlier ones.
TEST(JsonNumberLiterals, LiteralsAreFoundWhereQtsReaderPutsTheirNumbers)
{
    struct Case {
        const char* name;
        QByteArray json;
        QString pointer;
        std::optional<QByteArray> literal;
    };
    // Pointers follow RFC 6901, so ~1 stands for / and ~0 for ~ inside a key; an escaped key must
    // match its unescaped spelling.
    const std::vector<Case> cases = {
        {"top level", R"({"a":18446744073709551615})", QStringLiteral("/a"), QByteArray("18446744073709551615")},
        {"in an array of objects", R"({"d":[{"n":1},{"n":2.50}]})", QStringLiteral("/d/1/n"), QByteArray("2.50")},
        {"nested arrays", R"([[1,[2,3e4]],5])", QStringLiteral("/0/1/1"), QByteArray("3e4")},
        {"white space and a byte order mark", "\xEF\xBB\xBF { \"a\" :\n\t[ 1 , 2 ] }\r\n", QStringLiteral("/a/1"),
         QByteArray("2")},
        {"a repeated key", R"({"a":1,"a":2})", QStringLiteral("/a"), QByteArray("2")},
        {"a repeated key over an object", R"({"a":{"b":1},"a":{"b":2}})", QStringLiteral("/a/b"), QByteArray("2")},
        {"a repeated key whose last value is an array", R"({"a":{"0":9},"a":[7]})", QStringLiteral("/a/0"),
         QByteArray("7")},
        {"an escaped key", R"({"n\u0075m":4,"num":5})", QStringLiteral("/num"), QByteArray("5")},
        {"a key with a slash and a tilde", R"({"a/b~":6})", QStringLiteral("/a~1b~0"), QByteArray("6")},
        {"a key beyond ASCII", "{\"n\xC3\xBC\":8}", QStringLiteral("/n\u00FC"), QByteArray("8")},
        {"a string where a number was wanted", R"({"a":"1"})", QStringLiteral("/a"), std::nullopt},
        {"strings holding brackets and quotes", R"({"s":"]}\",{","a":3})", QStringLiteral("/a"), QByteArray("3")},
        {"after literals", R"({"t":true,"f":false,"n":null,"a":-4})", QStringLiteral("/a"), QByteArray("-4")},
        {"empty containers", R"({"o":{},"l":[],"a":1})", QStringLiteral("/a"), QByteArray("1")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(entry.json, &error);
        // Each fixture must parse, or the comparison with Qt's reader would mean nothing.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "the fixture must be JSON that Qt reads";
        // find takes a set of pointers and gives a lookup keyed by pointer; a pointer it leaves
        // out has no number at that place.
        const auto found = JsonNumberLiterals::find(entry.json, {entry.pointer});
        EXPECT_EQ(found.contains(entry.pointer) ? std::optional<QByteArray>(found.value(entry.pointer)) : std::nullopt,
                  entry.literal);
        // Pointers with a tilde are skipped because qtValueAt does not undo the escapes. The
        // double comparison ties the found text to the value Qt kept, which is why a repeated key
        // must give its last literal.
        if (entry.literal && !entry.pointer.contains(QLatin1Char('~'))) {
            EXPECT_EQ(qtValueAt(document, entry.pointer).toDouble(), entry.literal->toDouble());
        }
    }
    // Text that is not JSON gives nothing rather than a guess.
    for (const QByteArray& broken : {QByteArray(R"({"a":1)"), QByteArray(R"({"a":1}})"), QByteArray(R"({"a" 1})"),
                                     QByteArray(R"({"a":"1)"), QByteArray(R"({"a":1} x)")}) {
        // In order: an unclosed object, an extra closing brace, a missing colon, an unclosed
        // string, and trailing text.
        EXPECT_TRUE(JsonNumberLiterals::find(broken, {QStringLiteral("/a")}).isEmpty()) << broken.constData();
    }
}

// Every string Qt can hold, quoted alone, reads back as itself.
TEST(JsonTextWriter, AQuotedStringReadsBackAsItself)
{
    // Covers the empty string, characters JSON must escape, a leading byte order mark, control
    // characters, an unpaired high surrogate, and a character that needs a surrogate pair.
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("quote \" backslash \\ slash /"),
        QString(QChar(0xFEFF)) + QStringLiteral("byte order mark first"),
        QStringLiteral("control \x01\t\n characters"),
        QString(QChar(0xD800)) + QStringLiteral(" a lone surrogate"),
        QString::fromUtf8("\xF0\x9F\x99\x82 beyond the basic plane"),
    };
    for (const QString& text : texts) {
        const QByteArray quoted = JsonTextWriter::quoted(text);
        // Wrapping the text in brackets gives Qt an array document whose only element is the
        // string.
        const QJsonDocument document = QJsonDocument::fromJson("[" + quoted + "]");
        ASSERT_TRUE(document.isArray()) << quoted.constData();
        EXPECT_EQ(document.array().at(0).toString(), text) << quoted.constData();
    }
}

// Every literal of up to five characters made of what numbers are made of that Qt's reader takes,
// also those JSON itself does not (".1e1", "5.", "-.5"): it is found where Qt puts the number,
// and read exactly wherever it is whole.
TEST(JsonNumberLiterals, EveryNumberQtReadsIsFoundAndReadAsQtReadsIt)
{
    // The digits 0, 1 and 9, the point, both exponent letters and both signs cover every part a
    // number literal is built from.
    const QByteArray alphabet = "019.eE+-";
    QList<QByteArray> literals = {QByteArray()};
    int accepted = 0;
    // literals grows while it is walked, which makes the loop breadth-first: the empty string,
    // then 8 of length one, and so on up to length five, 1 + 8 + 64 + 512 + 4096 + 32768 = 37449
    // literals in all.
    for (qsizetype from = 0; from < literals.size(); ++from) {
        const QByteArray literal = literals.at(from);
        if (literal.size() < 5) {
            for (const char c : alphabet) {
                literals.append(literal + c);
            }
        }
        const QByteArray json = "{\"n\":" + literal + "}";
        const QJsonDocument document = QJsonDocument::fromJson(json);
        // Text Qt rejects is skipped, so only literals Qt reads are checked.
        if (document.isNull()) {
            continue;
        }
        ++accepted;
        SCOPED_TRACE(literal.toStdString());
        EXPECT_EQ(JsonNumberLiterals::find(json, {QStringLiteral("/n")}).value(QStringLiteral("/n")), literal);
        const double value = document.object().value(QStringLiteral("n")).toDouble();
        const std::optional<quint64> exact = JsonNumberLiterals::exactUnsigned(literal);
        // !(value >= 0) also catches NaN. Fractions and values at or above 2^64 must give none.
        // "-0" reads as -0.0, which passes value >= 0, so it must read exactly as 0.
        if (!(value >= 0) || value != std::floor(value) || value >= 18446744073709551616.0) {
            EXPECT_EQ(exact, std::nullopt);
        } else if (value < 9007199254740992.0) {
            EXPECT_EQ(exact, static_cast<quint64>(value));
        } else {
            // Beyond 2^53 Qt's double is the exact value rounded.
            ASSERT_TRUE(exact.has_value());
            // Above 2^53 only agreement after rounding can be checked: "1e19" gives
            // 10000000000000000000 exactly, whose conversion to double equals Qt's value.
            EXPECT_EQ(static_cast<double>(*exact), value);
        }
    }
    // This lower bound keeps the sweep from passing while testing very little, such as when Qt
    // rejects most literals.
    EXPECT_GT(accepted, 1000);
}
