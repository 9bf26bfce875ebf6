/*
 * Builds the fixed table that tells the settings store how each UserSettings member is keyed,
 * clamped, written and read. Booleans share one template pair chosen by member pointer, the delay
 * is parsed from text and clamped to 0..10000, and the display mode goes through its raw text. A
 * static_assert ties the table's length to the struct's member count, and rows() hands the table
 * out.
 */
#include "Configuration/UserSettings.h"

#include "Support/AggregateMembers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace varnulo {
namespace {

using Row = UserSettings::Row;

// Clamp for members whose every value may be stored.
void keepAsIs(UserSettings&) {}

template <bool UserSettings::*member>
QVariant encodeBoolean(const UserSettings& settings)
{
    return QVariant(settings.*member);
}

template <bool UserSettings::*member>
void decodeBoolean(const QVariant& stored, UserSettings& settings)
{
    // Unlike the other decoders, this one always assigns, whatever the stored value holds.
    settings.*member = stored.toBool();
}

qint64 clampDelay(qint64 milliseconds)
{
    // For example, -5 becomes 0 and 25000 becomes 10000.
    return std::clamp(milliseconds, UserSettings::minimumPostSwitchDelayMilliseconds,
                      UserSettings::maximumPostSwitchDelayMilliseconds);
}

// A stored delay that is no number at all counts as absent; a fractional or huge one is clamped.
// The text is parsed here because QVariant's own conversion rounds and wraps out-of-range values.
std::optional<qint64> readDelay(const QVariant& value)
{
    // Traced: " 250 " gives 250; "12.9" fails as an integer and gives 12; "2.5e4" gives 10000;
    // "-3.5" gives 0; "abc" or a non-finite number gives none.
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qint64 integer = text.toLongLong(&ok);
    if (ok) {
        return clampDelay(integer);
    }
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    if (number <= 0.0) {
        return UserSettings::minimumPostSwitchDelayMilliseconds;
    }
    if (number >= double(UserSettings::maximumPostSwitchDelayMilliseconds)) {
        return UserSettings::maximumPostSwitchDelayMilliseconds;
    }
    // Only values strictly between 0 and 10000 reach here, and the cast truncates toward zero.
    return static_cast<qint64>(number);
}

constexpr Row rowList[] = {
    {QLatin1StringView("onboardingCompleted"), &keepAsIs, &encodeBoolean<&UserSettings::onboardingCompleted>,
     &decodeBoolean<&UserSettings::onboardingCompleted>},
    {QLatin1StringView("crashReportingEnabled"), &keepAsIs, &encodeBoolean<&UserSettings::crashReportingEnabled>,
     &decodeBoolean<&UserSettings::crashReportingEnabled>},
    {QLatin1StringView("automationPaused"), &keepAsIs, &encodeBoolean<&UserSettings::automationPaused>,
     &decodeBoolean<&UserSettings::automationPaused>},
    {QLatin1StringView("advancedModeEnabled"), &keepAsIs, &encodeBoolean<&UserSettings::advancedModeEnabled>,
     &decodeBoolean<&UserSettings::advancedModeEnabled>},
    {QLatin1StringView("postSwitchDelayMilliseconds"),
     [](UserSettings& settings) { settings.postSwitchDelayMilliseconds = clampDelay(settings.postSwitchDelayMilliseconds); },
     [](const UserSettings& settings) { return QVariant(settings.postSwitchDelayMilliseconds); },
     [](const QVariant& stored, UserSettings& settings) {
         // No usable number leaves the delay as it stood before decoding.
         if (const std::optional<qint64> delay = readDelay(stored)) {
             settings.postSwitchDelayMilliseconds = *delay;
         }
     }},
    {QLatin1StringView("menuBarDisplayMode"), &keepAsIs,
     [](const UserSettings& settings) { return QVariant(rawValue(settings.menuBarDisplayMode)); },
     [](const QVariant& stored, UserSettings& settings) {
         // Text that names no mode leaves the member as it stood.
         if (const auto mode = menuBarDisplayModeFromRawValue(stored.toString())) {
             settings.menuBarDisplayMode = *mode;
         }
     }},
};

// A member without its row would be neither read nor written, and still compile.
static_assert(AggregateMembers::count<UserSettings>() == std::size(rowList),
              "every member of UserSettings needs its row in rowList");

} // namespace

std::span<const Row> UserSettings::rows()
{
    // The span views a static table, so it stays valid for the whole run.
    return rowList;
}

} // namespace varnulo
