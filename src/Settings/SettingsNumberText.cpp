#include "Settings/SettingsNumberText.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace varnulo {
namespace {

// A number as typed: its sign and its digits (as ASCII) before and after the decimal point.
struct Numeral {
    bool negative = false;
    bool hasPoint = false;
    QString whole;
    QString fraction;
};

QLocale userLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return locale;
}

bool takePrefix(QStringView& rest, std::initializer_list<QString> prefixes)
{
    for (const QString& prefix : prefixes) {
        if (!prefix.isEmpty() && rest.startsWith(prefix)) {
            rest = rest.mid(prefix.size());
            return true;
        }
    }
    return false;
}

// The one reader behind every field.
std::optional<Numeral> readNumeral(const QString& typed)
{
    const QLocale user = userLocale();
    const QString text = typed.trimmed();
    const QString group = user.groupSeparator();
    if (text.isEmpty() || (!group.isEmpty() && text.contains(group))) {
        return std::nullopt;
    }
    QStringView rest(text);
    Numeral numeral;
    numeral.negative = takePrefix(rest, {QStringLiteral("-"), user.negativeSign()});
    if (!numeral.negative) {
        takePrefix(rest, {QStringLiteral("+"), user.positiveSign()});
    }
    // The user's digits where they are not ASCII ones.
    const QString zero = user.zeroDigit();
    const char16_t localZero = zero.size() == 1 ? zero.front().unicode() : u'0';
    while (!rest.isEmpty()) {
        const char16_t character = rest.front().unicode();
        int digit = -1;
        if (character >= u'0' && character <= u'9') {
            digit = character - u'0';
        } else if (character >= localZero && character < localZero + 10) {
            digit = character - localZero;
        }
        if (digit >= 0) {
            (numeral.hasPoint ? numeral.fraction : numeral.whole).append(QChar(u'0' + digit));
            rest = rest.mid(1);
        } else if (!numeral.hasPoint && takePrefix(rest, {user.decimalPoint(), QStringLiteral(".")})) {
            numeral.hasPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (numeral.whole.isEmpty() && numeral.fraction.isEmpty()) {
        return std::nullopt;
    }
    return numeral;
}

} // namespace

std::optional<qint64> SettingsNumberText::readWhole(const QString& text)
{
    const std::optional<Numeral> numeral = readNumeral(text);
    if (!numeral || numeral->hasPoint) {
        return std::nullopt;
    }
    // Counted towards the sign's end of the range, which holds one more below zero than above.
    const quint64 limit = numeral->negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                            : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (const QChar digit : numeral->whole) {
        const quint64 value = digit.unicode() - u'0';
        if (magnitude > (limit - value) / 10) {
            // More digits than fit: the end of the range on the number's side.
            return numeral->negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        }
        magnitude = magnitude * 10 + value;
    }
    if (!numeral->negative) {
        return qint64(magnitude);
    }
    return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

std::optional<double> SettingsNumberText::readDecimal(const QString& text)
{
    const std::optional<Numeral> numeral = readNumeral(text);
    if (!numeral) {
        return std::nullopt;
    }
    const QString plain = (numeral->negative ? QStringLiteral("-") : QString())
        + (numeral->whole.isEmpty() ? QStringLiteral("0") : numeral->whole) + QLatin1Char('.')
        + (numeral->fraction.isEmpty() ? QStringLiteral("0") : numeral->fraction);
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (ok && std::isfinite(value)) {
        return value;
    }
    // The text is digits and a point, so only its size can fail it. As for a whole number: more
    // digits than fit read as the end of the range on the number's side, and a number too small
    // to tell from zero as zero.
    const double sign = numeral->negative ? -1.0 : 1.0;
    return std::isinf(value) ? sign * std::numeric_limits<double>::max() : sign * 0.0;
}

QString SettingsNumberText::wholeText(qint64 value)
{
    return userLocale().toString(value);
}

QString SettingsNumberText::decimalText(double value)
{
    // Fixed notation: a field showing "1e+12" would read the exponent as text it does not accept.
    return userLocale().toString(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace varnulo
