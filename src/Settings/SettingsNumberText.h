#pragma once

#include <QString>

#include <optional>

namespace varnulo {

// Numbers typed into the settings window. A text is read in the user's locale or in the C locale,
// never with group separators: "1.5" must not become 15 where "." groups thousands, and what
// neither reads is refused rather than guessed at.
class SettingsNumberText final {
public:
    // A whole number; one too large for the type reads as the largest (or smallest) there is.
    static std::optional<qint64> readWhole(const QString& text);
    // A finite decimal number.
    static std::optional<double> readDecimal(const QString& text);
    // In the user's locale, without group separators.
    static QString wholeText(qint64 value);
    static QString decimalText(double value);
};

} // namespace varnulo
