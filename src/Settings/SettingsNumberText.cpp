#include "Settings/SettingsNumberText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace varnulo {
namespace {

QLocale strict(QLocale locale)
{
    locale.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return locale;
}

// The one reader behind every field: `parse` is tried in the user's locale, then in the C locale
// unless the text holds the user's group separator.
template<typename Parse>
auto readNumber(const QString& text, Parse parse) -> std::optional<decltype(parse(QLocale(), text, nullptr))>
{
    const QLocale user = strict(QLocale());
    const QString group = user.groupSeparator();
    if (!group.isEmpty() && text.contains(group)) {
        return std::nullopt;
    }
    for (const QLocale& locale : {user, strict(QLocale::c())}) {
        bool ok = false;
        const auto value = parse(locale, text, &ok);
        if (ok) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> SettingsNumberText::readWhole(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (const auto value = readNumber(trimmed, [](const QLocale& locale, const QString& typed, bool* ok) {
            return locale.toLongLong(typed, ok);
        })) {
        return value;
    }
    // Only digits, but more of them than fit.
    static const QRegularExpression digits(QStringLiteral("^[-+]?[0-9]+$"));
    if (digits.match(trimmed).hasMatch()) {
        return trimmed.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                     : std::numeric_limits<qint64>::max();
    }
    return std::nullopt;
}

std::optional<double> SettingsNumberText::readDecimal(const QString& text)
{
    const std::optional<double> value = readNumber(text.trimmed(), [](const QLocale& locale, const QString& typed, bool* ok) {
        return locale.toDouble(typed, ok);
    });
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

QString SettingsNumberText::wholeText(qint64 value)
{
    return strict(QLocale()).toString(value);
}

QString SettingsNumberText::decimalText(double value)
{
    return strict(QLocale()).toString(value, 'g', 12);
}

} // namespace varnulo
