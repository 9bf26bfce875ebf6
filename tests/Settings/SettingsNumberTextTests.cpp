// The one number reader of the settings window and the numbers it writes.
#include "Settings/SettingsNumberText.h"
#include "TestSupport.h"

#include <QLocale>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace varnulo::test {
namespace {

const char* const locales[] = {"C", "en_US", "de_DE", "fr_FR", "ar_EG", "hi_IN"};

// A number the window shows reads back as exactly that number, in every locale: committing a
// field unchanged, or with one more digit typed, keeps every digit there was. Doubles from every
// part of the range, random bit patterns among them, and the whole numbers at both ends.
TEST(SettingsNumberTextTest, EveryShownNumberReadsBackAsExactlyItsValue)
{
    const std::uint32_t seed = testSeed();
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937_64 random(seed);
    std::vector<double> decimals{0.5, 1234.5678901234, 1e12, 1e300, 0.1 + 0.2, 30.0, 1.0,
                                 std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min()};
    while (decimals.size() < 400) {
        const std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) {
            decimals.push_back(std::fabs(value));
        }
    }
    std::vector<qint64> wholes{0, 1, -1, 10000, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    while (wholes.size() < 100) {
        wholes.push_back(static_cast<qint64>(random()));
    }
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    for (const char* name : locales) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        for (const double value : decimals) {
            const QString shown = SettingsNumberText::decimalText(value);
            SCOPED_TRACE(shown.left(80).toStdString());
            EXPECT_FALSE(shown.contains(u'e') || shown.contains(u'E')) << "no exponent, which the reader refuses";
            EXPECT_EQ(SettingsNumberText::readDecimal(shown), std::optional<double>(value));
        }
        for (const qint64 value : wholes) {
            const QString shown = SettingsNumberText::wholeText(value);
            EXPECT_EQ(SettingsNumberText::readWhole(shown), std::optional<qint64>(value)) << shown.toStdString();
        }
    }
}

// One rule for both readers: a sign, digits and, for a decimal, one decimal point. Whatever else a
// text holds (an exponent, a word, a blank inside, a second point) refuses it in both.
TEST(SettingsNumberTextTest, BothReadersFollowOneRule)
{
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    struct Case {
        const char* text;
        std::optional<qint64> whole;
        std::optional<double> decimal;
    };
    const std::optional<qint64> noWhole;
    const std::optional<double> noDecimal;
    const Case cases[] = {
        {"12", 12, 12.0},          {" 42 ", 42, 42.0},        {"+7", 7, 7.0},
        {"-7", -7, -7.0},          {"007", 7, 7.0},           {"1.5", noWhole, 1.5},
        {".5", noWhole, 0.5},      {"5.", noWhole, 5.0},      {"1e3", noWhole, noDecimal},
        {"1E3", noWhole, noDecimal}, {"1.5e1", noWhole, noDecimal}, {"inf", noWhole, noDecimal},
        {"nan", noWhole, noDecimal}, {"0x10", noWhole, noDecimal}, {"1 000", noWhole, noDecimal},
        {"1,000", noWhole, noDecimal}, {"1.2.3", noWhole, noDecimal}, {"", noWhole, noDecimal},
        {".", noWhole, noDecimal}, {"-", noWhole, noDecimal},  {"+-1", noWhole, noDecimal},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), 9223372036854775807.0},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), -9223372036854775808.0},
        {"9223372036854775808", std::numeric_limits<qint64>::max(), 9223372036854775808.0},
        {"-99999999999999999999", std::numeric_limits<qint64>::min(), -99999999999999999999.0},
        {"+99999999999999999999", std::numeric_limits<qint64>::max(), 99999999999999999999.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SettingsNumberText::readWhole(QString::fromLatin1(c.text)), c.whole);
        EXPECT_EQ(SettingsNumberText::readDecimal(QString::fromLatin1(c.text)), c.decimal);
    }
    // Past either end of its range a number reads as that end, on its sign's side, in both readers;
    // a decimal too small to tell from zero reads as zero, never as nothing.
    const QString many(400, u'9');
    const QString tiny = QStringLiteral("0.") + QString(400, u'0') + u'1';
    const double largest = std::numeric_limits<double>::max();
    const struct {
        QString text;
        std::optional<qint64> whole;
        std::optional<double> decimal;
    } sized[] = {
        {many, std::numeric_limits<qint64>::max(), largest},
        {QStringLiteral("+") + many, std::numeric_limits<qint64>::max(), largest},
        {QStringLiteral("-") + many, std::numeric_limits<qint64>::min(), -largest},
        {many + QStringLiteral(".5"), noWhole, largest},
        {tiny, noWhole, 0.0},
        {QStringLiteral("-") + tiny, noWhole, -0.0},
    };
    for (const auto& c : sized) {
        SCOPED_TRACE(c.text.left(12).toStdString());
        EXPECT_EQ(SettingsNumberText::readWhole(c.text), c.whole);
        EXPECT_EQ(SettingsNumberText::readDecimal(c.text), c.decimal);
    }
}

} // namespace
} // namespace varnulo::test
