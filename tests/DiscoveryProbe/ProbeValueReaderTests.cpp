/*
 * Checks ProbeValueReader's number conversion and its text descriptions against tables of inputs.
 * Each NumberCase gives a value and what unsignedValue and integerValue should return, with
 * nullopt meaning the value is refused. The second test checks how single keys, selected keys and
 * an empty dictionary are printed.
 */
#include "DiscoveryProbe/ProbeValueReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace varnulo;

namespace {

// name is streamed into a failing expectation so the failing row can be told apart.
struct NumberCase {
    const char* name;
    QVariant value;
    std::optional<quint64> asUnsigned;
    std::optional<qint64> asInteger;
};

} // namespace

TEST(ProbeValueReader, NumbersAreReadOnlyWhenWholeFiniteAndInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A real is read only when whole, finite and in range, so 7.0 gives 7 while 7.5, NaN, infinity
    // and 1e20 give nothing, and -2.0 fits only the signed reader. Text must be bare digits with
    // an optional sign: "+9" reads 9, but " 9" and "-" are refused. The unsigned maximum fits only
    // the unsigned reader and the signed minimum only the signed one. Booleans and lists are never
    // numbers.
    const std::vector<NumberCase> cases{
        {"absent", QVariant(), std::nullopt, std::nullopt},
        {"signed positive", QVariant::fromValue(qint64(42)), 42, 42},
        {"signed negative", QVariant::fromValue(qint64(-3)), std::nullopt, -3},
        {"unsigned above signed range", QVariant::fromValue(quint64(18446744073709551615ULL)), 18446744073709551615ULL,
         std::nullopt},
        {"whole real", QVariant(7.0), 7, 7},
        {"fractional real", QVariant(7.5), std::nullopt, std::nullopt},
        {"negative real", QVariant(-2.0), std::nullopt, -2},
        {"not a number", QVariant(nan), std::nullopt, std::nullopt},
        {"infinity", QVariant(inf), std::nullopt, std::nullopt},
        {"real beyond 64 bits", QVariant(1e20), std::nullopt, std::nullopt},
        {"decimal text", QVariant(QStringLiteral("123")), 123, 123},
        {"text with plus sign", QVariant(QStringLiteral("+9")), 9, 9},
        {"negative text", QVariant(QStringLiteral("-9")), std::nullopt, -9},
        {"text with blank", QVariant(QStringLiteral(" 9")), std::nullopt, std::nullopt},
        {"text overflowing", QVariant(QStringLiteral("18446744073709551616")), std::nullopt, std::nullopt},
        {"largest unsigned text", QVariant(QStringLiteral("18446744073709551615")), 18446744073709551615ULL, std::nullopt},
        {"smallest signed text", QVariant(QStringLiteral("-9223372036854775808")), std::nullopt,
         std::numeric_limits<qint64>::min()},
        {"sign only", QVariant(QStringLiteral("-")), std::nullopt, std::nullopt},
        {"boolean", QVariant(true), std::nullopt, std::nullopt},
        {"list", QVariant(QVariantList{1}), std::nullopt, std::nullopt},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(ProbeValueReader::unsignedValue(c.value), c.asUnsigned) << c.name;
        EXPECT_EQ(ProbeValueReader::integerValue(c.value), c.asInteger) << c.name;
    }
}

TEST(ProbeValueReader, DescribesValuesAndSelectedKeys)
{
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("uuid"), QStringLiteral("ABC"));
    dictionary.insert(QStringLiteral("ManagedSpaceID"), QVariant::fromValue(qint64(5)));
    dictionary.insert(QStringLiteral("windows"), QVariantList{1, 2, 3});
    dictionary.insert(QStringLiteral("nested"), QVariantMap{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}});
    dictionary.insert(QStringLiteral("ratio"), QVariant(std::numeric_limits<double>::infinity()));

    // Selected keys print in the order asked, absent ones as nil, then the remaining keys sorted
    // after extraKeys: here nested, ratio and windows.
    EXPECT_EQ(ProbeValueReader::describeSelectedKeys(dictionary, {QStringLiteral("ManagedSpaceID"), QStringLiteral("id64"),
                                                                  QStringLiteral("uuid")}),
              QStringLiteral("ManagedSpaceID=5 id64=nil uuid=ABC extraKeys=nested,ratio,windows"));
    // A list prints its element count in brackets and a dictionary its keys sorted, so b,a prints
    // as {a,b}.
    EXPECT_EQ(ProbeValueReader::describeDictionaryValue(dictionary, QStringLiteral("windows")), QStringLiteral("windows=[3]"));
    EXPECT_EQ(ProbeValueReader::describeDictionaryValue(dictionary, QStringLiteral("nested")), QStringLiteral("nested={a,b}"));
    // A non-finite number prints a fixed token rather than whatever the formatter makes of it.
    EXPECT_EQ(ProbeValueReader::describeDictionaryValue(dictionary, QStringLiteral("ratio")), QStringLiteral("ratio=non-finite"));
    // An empty dictionary still ends with extraKeys= and nothing after it.
    EXPECT_EQ(ProbeValueReader::describeSelectedKeys(QVariantMap{}, {QStringLiteral("a")}), QStringLiteral("a=nil extraKeys="));
}
