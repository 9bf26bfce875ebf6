#pragma once

#include <QString>

#include <optional>

namespace varnulo {

// Numbers typed into the settings window, read by one rule for every field: an optional sign,
// digits, and for a decimal number one decimal point, the user's or ".". Nothing else: no group
// separators (a text holding the user's is refused outright, since where "." groups thousands
// "1.500" means fifteen hundred and must not be read as one and a half), no exponent ("1e3") and
// no words ("inf"). Numbers are written back by the same rule, so a shown number reads back as
// exactly the value it shows.
class SettingsNumberText final {
public:
    // A whole number, written without a decimal point; one too large for the type reads as the
    // largest (or smallest) there is.
    static std::optional<qint64> readWhole(const QString& text);
    // A finite decimal number; one too large for the type reads as the largest (or smallest) there
    // is, and one too small to tell from zero as zero.
    static std::optional<double> readDecimal(const QString& text);
    // In the user's locale, without group separators.
    static QString wholeText(qint64 value);
    // The shortest decimal that reads back as exactly `value`, without an exponent.
    static QString decimalText(double value);
};

} // namespace varnulo
