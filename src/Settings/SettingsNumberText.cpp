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

} // namespace

std::optional<qint64> SettingsNumberText::readWhole(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (const QLocale& locale : {strict(QLocale()), strict(QLocale::c())}) {
        bool ok = false;
        const qint64 value = locale.toLongLong(trimmed, &ok);
        if (ok) {
            return value;
        }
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
    const QString trimmed = text.trimmed();
    for (const QLocale& locale : {strict(QLocale()), strict(QLocale::c())}) {
        bool ok = false;
        const double value = locale.toDouble(trimmed, &ok);
        if (ok) {
            if (!std::isfinite(value)) {
                return std::nullopt;
            }
            return value;
        }
    }
    return std::nullopt;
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
