/*
 * Checks how ConfigurationStore::validateConfiguration accepts or rejects configurations, using a
 * table of cases run through one parameterized test. Each case starts from the same valid
 * three-desktop configuration and applies a mutation. The test then expects either no error or a
 * validationFailed error with an exact message, and expects the configuration to be left
 * unchanged. Cases that break several rules at once fix the order of the checks. Desktops are
 * checked in list order. Within a desktop, order fields come before its actions. Within an action,
 * id, name, command, environment keys and timeout are checked in that order. A separate test shows
 * the schema version is checked before all of these.
 */
#include "Configuration/ConfigurationStore.h"
#include "Configuration/ConfigurationStoreError.h"
#include "ConfigurationFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace varnulo;
using namespace varnulo::test;

namespace {

// The error validation reports, or none when the configuration is valid.
std::optional<ConfigurationStoreError> validationError(const AppConfiguration& configuration)
{
    // Only ConfigurationStoreError is caught here, so any other exception escapes and gtest
    // reports it as a test failure.
    try {
        ConfigurationStore::validateConfiguration(configuration);
        return std::nullopt;
    } catch (const ConfigurationStoreError& error) {
        // Returns a copy of the caught error, so callers can compare it with == and read its
        // description after the catch block ends.
        return error;
    }
}

// Three desktops, the second and third with two actions each, valid as built.
AppConfiguration baseConfiguration()
{
    AppConfiguration configuration;
    for (int i = 0; i < 3; ++i) {
        DesktopConfiguration desktop = makeDesktop(QStringLiteral("Desktop %1").arg(i + 1));
        // Desktop 0 keeps whatever actions makeDesktop gives it, so every case that indexes
        // customActions uses desktops 1 or 2.
        if (i > 0) {
            desktop.customActions = {makeAction(), makeAction()};
            // Only the first action on desktops 1 and 2 gets this two-variable environment, so
            // cases can index environment[0] as PATH and environment[1] as HOME.
            desktop.customActions[0].environment = {makeVariable(QStringLiteral("PATH")), makeVariable(QStringLiteral("HOME"))};
        }
        configuration.desktops.append(desktop);
    }
    return configuration;
}

} // namespace

struct ValidationCase {
    const char* name;
    std::function<void(AppConfiguration&)> change;
    std::optional<QString> message; // none: valid
    // gtest calls this to print the parameter in failure output, so a failure names the case
    // instead of dumping the struct's bytes.
    friend void PrintTo(const ValidationCase& value, std::ostream* out) { *out << value.name; }
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, ReportsTheFirstBrokenRule)
{
    AppConfiguration configuration = baseConfiguration();
    GetParam().change(configuration);
    // The copy is taken after the case's change but before validation, so the comparison below
    // only detects changes made by validation itself.
    const AppConfiguration unchanged = configuration;

    const std::optional<ConfigurationStoreError> error = validationError(configuration);

    EXPECT_EQ(configuration, unchanged);
    if (!GetParam().message) {
        // gtest evaluates the streamed message only when the expectation fails, so error is
        // dereferenced only when it actually holds a value.
        EXPECT_FALSE(error.has_value()) << error->description().toStdString();
        return;
    }
    // ASSERT rather than EXPECT, so the test stops here and the next lines never dereference an
    // empty optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, ConfigurationStoreError::validationFailed(*GetParam().message));
    // The description wraps the case message. For example, "Custom action IDs must be unique"
    // becomes "Invalid configuration: Custom action IDs must be unique.".
    EXPECT_EQ(error->description(), QStringLiteral("Invalid configuration: ") + *GetParam().message + QLatin1Char('.'));
}

// NaN compares false with every number, so the "timeout NaN" case needs validation to reject a
// timeout that is not a number, not only one that is zero or below.
static const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The cases that expect nullopt pin down inputs validation must accept: no desktops, an empty
// desktop name, a shared space, a value of exactly 1, keys that differ only in case, and one key
// reused across actions.
INSTANTIATE_TEST_SUITE_P(
    ConfigurationValidation, Validation,
    ::testing::Values(
        ValidationCase{"as built", [](AppConfiguration&) {}, std::nullopt},
        ValidationCase{"no desktops", [](AppConfiguration& c) { c.desktops.clear(); }, std::nullopt},
        ValidationCase{"empty desktop name", [](AppConfiguration& c) { c.desktops[1].name.clear(); }, std::nullopt},
        ValidationCase{"same space on two desktops",
                       [](AppConfiguration& c) { c.desktops[0].spaceUUID = c.desktops[1].spaceUUID = SpaceUUID{QStringLiteral("s")}; },
                       std::nullopt},
        ValidationCase{"duplicate desktop id", [](AppConfiguration& c) { c.desktops[2].id = c.desktops[0].id; },
                       QStringLiteral("Desktop configuration IDs must be unique")},
        ValidationCase{"lastSeenGlobalOrder 0", [](AppConfiguration& c) { c.desktops[1].lastSeenGlobalOrder = 0; },
                       QStringLiteral("lastSeenGlobalOrder must be positive")},
        ValidationCase{"lastSeenGlobalOrder 1", [](AppConfiguration& c) { c.desktops[1].lastSeenGlobalOrder = 1; }, std::nullopt},
        ValidationCase{"lastSeenDisplayOrder negative", [](AppConfiguration& c) { c.desktops[1].lastSeenDisplayOrder = -3; },
                       QStringLiteral("lastSeenDisplayOrder must be positive")},
        ValidationCase{"fallback display order 0",
                       [](AppConfiguration& c) { c.desktops[0].fallbackOrderKey = DesktopOrderKey{std::nullopt, 0}; },
                       QStringLiteral("fallback display order must be positive")},
        ValidationCase{"action id repeated on another desktop",
                       [](AppConfiguration& c) { c.desktops[2].customActions[1].id = c.desktops[1].customActions[0].id; },
                       QStringLiteral("Custom action IDs must be unique")},
        ValidationCase{"name of spaces and line breaks",
                       [](AppConfiguration& c) { c.desktops[1].customActions[1].name = QStringLiteral(" \n\t\u2028 "); },
                       QStringLiteral("Custom action names cannot be empty")},
        ValidationCase{"command of spaces", [](AppConfiguration& c) { c.desktops[1].customActions[0].command = QStringLiteral("  "); },
                       QStringLiteral("Custom action commands cannot be empty")},
        ValidationCase{"empty environment key",
                       [](AppConfiguration& c) { c.desktops[1].customActions[0].environment[1].key = QStringLiteral(" "); },
                       QStringLiteral("Custom action environment keys cannot be empty")},
        ValidationCase{"key repeated after trimming",
                       [](AppConfiguration& c) { c.desktops[1].customActions[0].environment[1].key = QStringLiteral(" PATH"); },
                       QStringLiteral("Custom action environment keys must be unique per action")},
        ValidationCase{"keys differing in letter case",
                       [](AppConfiguration& c) { c.desktops[1].customActions[0].environment[1].key = QStringLiteral("path"); },
                       std::nullopt},
        ValidationCase{"same key on two actions",
                       [](AppConfiguration& c) { c.desktops[2].customActions[0].environment = c.desktops[1].customActions[0].environment; },
                       std::nullopt},
        ValidationCase{"timeout 0", [](AppConfiguration& c) { c.desktops[1].customActions[0].timeoutSeconds = 0.0; },
                       QStringLiteral("Custom action timeouts must be positive")},
        ValidationCase{"timeout NaN", [](AppConfiguration& c) { c.desktops[1].customActions[0].timeoutSeconds = notANumber; },
                       QStringLiteral("Custom action timeouts must be positive")},
        ValidationCase{"timeout 0.5", [](AppConfiguration& c) { c.desktops[1].customActions[0].timeoutSeconds = 0.5; }, std::nullopt},
        // Document order decides between several broken rules.
        ValidationCase{"earlier desktop's action before later duplicate desktop",
                       [](AppConfiguration& c) {
                           c.desktops[1].customActions[1].command.clear();
                           // Desktop 2 reuses desktop 1's id, but the expected message is the
                           // empty command on desktop 1. So desktop 1's actions are checked before
                           // the duplicate id on desktop 2 is reported.
                           c.desktops[2].id = c.desktops[1].id;
                       },
                       QStringLiteral("Custom action commands cannot be empty")},
        ValidationCase{"desktop order rules before its actions",
                       [](AppConfiguration& c) {
                           c.desktops[1].customActions[0].name.clear();
                           // Both faults are on desktop 1, and the order error wins over the empty
                           // action name.
                           c.desktops[1].lastSeenDisplayOrder = 0;
                       },
                       QStringLiteral("lastSeenDisplayOrder must be positive")},
        ValidationCase{"name before command before environment before timeout",
                       [](AppConfiguration& c) {
                           // This case and the next two each leave out the earliest fault of the
                           // one before it, so each step of the name, command, environment,
                           // timeout order is checked by its own case.
                           CustomActionConfiguration& action = c.desktops[1].customActions[0];
                           action.timeoutSeconds = -1.0;
                           action.environment[0].key.clear();
                           action.command.clear();
                           action.name.clear();
                       },
                       QStringLiteral("Custom action names cannot be empty")},
        ValidationCase{"command before environment before timeout",
                       [](AppConfiguration& c) {
                           CustomActionConfiguration& action = c.desktops[1].customActions[0];
                           action.timeoutSeconds = -1.0;
                           action.environment[0].key.clear();
                           action.command.clear();
                       },
                       QStringLiteral("Custom action commands cannot be empty")},
        ValidationCase{"environment before timeout",
                       [](AppConfiguration& c) {
                           CustomActionConfiguration& action = c.desktops[1].customActions[0];
                           action.timeoutSeconds = -1.0;
                           // Setting key 1 to PATH duplicates key 0, so the duplicate key is
                           // reported before the negative timeout.
                           action.environment[1].key = QStringLiteral("PATH");
                       },
                       QStringLiteral("Custom action environment keys must be unique per action")},
        ValidationCase{"action id before its name",
                       [](AppConfiguration& c) {
                           // Both actions are on the same desktop, and the duplicate id wins over
                           // the empty name on the later action.
                           c.desktops[1].customActions[1].id = c.desktops[1].customActions[0].id;
                           c.desktops[1].customActions[1].name.clear();
                       },
                       QStringLiteral("Custom action IDs must be unique")},
        ValidationCase{"global order before display order before fallback",
                       [](AppConfiguration& c) {
                           // The faults are set in reverse of the expected order, so assignment
                           // order cannot decide which one is reported.
                           c.desktops[0].fallbackOrderKey = DesktopOrderKey{std::nullopt, 0};
                           c.desktops[0].lastSeenDisplayOrder = 0;
                           c.desktops[0].lastSeenGlobalOrder = 0;
                       },
                       QStringLiteral("lastSeenGlobalOrder must be positive")}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so
        // "lastSeenGlobalOrder 0" becomes "lastSeenGlobalOrder_0". Two case names that map to the
        // same string would make gtest reject the suite.
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast keeps negative char values, such as bytes of non-ASCII text, out of
            // std::isalnum, where they are undefined behaviour.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(ConfigurationValidation, OtherSchemaVersionIsReportedBeforeAnyRule)
{
    AppConfiguration configuration = baseConfiguration();
    configuration.schemaVersion = 2;
    // The duplicate id alone would cause a validationFailed error, so getting the schema error
    // shows the version is checked first.
    configuration.desktops[1].id = configuration.desktops[0].id;

    const std::optional<ConfigurationStoreError> error = validationError(configuration);

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, ConfigurationStoreError::unsupportedSchemaVersion(2));
    // Schema errors use their own description text, without the "Invalid configuration: " prefix.
    EXPECT_EQ(error->description(), QStringLiteral("Unsupported configuration schema version 2."));
}
