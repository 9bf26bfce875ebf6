#pragma once

#include <QString>

#include <optional>

namespace varnulo {

// Numbers typed into the settings window, read by one set of rules for every field: in the user's
// locale, or else in the C locale ("1.5" typed where the decimal point is a comma), never with
// group separators. A text holding the user's group separator is refused outright: where "."
// groups thousands, "1.500" means fifteen hundred and must not be read as one and a half.
class SettingsNumberText final {
public:
    // A whole number, written without a fraction or an exponent; one too large for the type reads
    // as the largest (or smallest) there is.
    static std::optional<qint64> readWhole(const QString& text);
    // A finite decimal number.
    static std::optional<double> readDecimal(const QString& text);
    // In the user's locale, without group separators.
    static QString wholeText(qint64 value);
    static QString decimalText(double value);
};

} // namespace varnulo
