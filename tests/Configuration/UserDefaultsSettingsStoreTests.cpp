#include "Configuration/UserDefaultsSettingsStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varnulo;

namespace {

class UserDefaultsSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // A second view of the same file, as a later launch would see it.
    std::unique_ptr<QSettings> reopen()
    {
        defaults.sync();
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    }

    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("settings.ini"));
    QSettings defaults{path, QSettings::IniFormat};
    UserDefaultsSettingsStore store{&defaults};
};

} // namespace

TEST_F(UserDefaultsSettingsStoreTest, NeverWrittenKeysReadAsDefaults)
{
    const UserSettings settings = store.loadSettings();
    EXPECT_FALSE(settings.onboardingCompleted);
    EXPECT_TRUE(settings.crashReportingEnabled);
    EXPECT_FALSE(settings.automationPaused);
    EXPECT_FALSE(settings.advancedModeEnabled);
    EXPECT_EQ(settings.postSwitchDelayMilliseconds, 300);
    EXPECT_EQ(settings.menuBarDisplayMode, MenuBarDisplayMode::iconOnly);
}

TEST_F(UserDefaultsSettingsStoreTest, PresentKeysWinOverDefaults)
{
    defaults.setValue(QStringLiteral("crashReportingEnabled"), false);
    defaults.setValue(QStringLiteral("onboardingCompleted"), true);
    defaults.setValue(QStringLiteral("menuBarDisplayMode"), QStringLiteral("iconAndDesktopName"));
    auto stored = reopen();
    UserDefaultsSettingsStore later(stored.get());

    const UserSettings settings = later.loadSettings();
    EXPECT_FALSE(settings.crashReportingEnabled);
    EXPECT_TRUE(settings.onboardingCompleted);
    EXPECT_FALSE(settings.automationPaused);
    EXPECT_EQ(settings.menuBarDisplayMode, MenuBarDisplayMode::iconAndDesktopName);
}

struct DelayCase {
    QVariant stored;
    qint64 expected;
};

TEST_F(UserDefaultsSettingsStoreTest, StoredDelayIsClampedOrFallsBackWhenNoNumber)
{
    const DelayCase cases[] = {
        {QVariant(qint64(-5)), 0},         {QVariant(qint64(20000)), 10000}, {QVariant(qint64(0)), 0},
        {QVariant(qint64(10000)), 10000},  {QVariant(QStringLiteral("750")), 750},
        {QVariant(12.7), 12},               {QVariant(1e300), 10000},         {QVariant(-1e300), 0},
        {QVariant(QStringLiteral("soon")), 300},
    };
    for (const DelayCase& c : cases) {
        defaults.setValue(QStringLiteral("postSwitchDelayMilliseconds"), c.stored);
        auto stored = reopen();
        EXPECT_EQ(UserDefaultsSettingsStore(stored.get()).loadSettings().postSwitchDelayMilliseconds, c.expected)
            << c.stored.toString().toStdString();
    }
}

TEST_F(UserDefaultsSettingsStoreTest, UnknownDisplayModeReadsAsIconOnlyAndIsRewrittenSo)
{
    for (const QString& text : {QStringLiteral("IconAndDesktopNumber"), QStringLiteral("banner"), QString()}) {
        defaults.setValue(QStringLiteral("menuBarDisplayMode"), text);
        const UserSettings settings = store.loadSettings();
        EXPECT_EQ(settings.menuBarDisplayMode, MenuBarDisplayMode::iconOnly) << text.toStdString();
        store.saveSettings(settings);
        EXPECT_EQ(reopen()->value(QStringLiteral("menuBarDisplayMode")).toString(), QStringLiteral("iconOnly"));
    }
}

TEST_F(UserDefaultsSettingsStoreTest, SavingClampsTheDelayAndUpdateReturnsWhatIsReadBack)
{
    UserSettings settings;
    settings.postSwitchDelayMilliseconds = 12000;
    store.saveSettings(settings);
    EXPECT_EQ(reopen()->value(QStringLiteral("postSwitchDelayMilliseconds")).toLongLong(), 10000);

    const UserSettings updated = store.updateSettings([](UserSettings& s) {
        s.postSwitchDelayMilliseconds = -40;
        s.automationPaused = true;
    });
    EXPECT_EQ(updated.postSwitchDelayMilliseconds, 0);
    EXPECT_TRUE(updated.automationPaused);
    EXPECT_EQ(store.updateSettings([](UserSettings& s) { s.postSwitchDelayMilliseconds = 12000; }).postSwitchDelayMilliseconds,
              10000);
}

TEST_F(UserDefaultsSettingsStoreTest, SaveWritesEverySettingAndRoundTrips)
{
    UserSettings changed;
    changed.onboardingCompleted = true;
    changed.crashReportingEnabled = false;
    changed.automationPaused = true;
    changed.advancedModeEnabled = true;
    changed.postSwitchDelayMilliseconds = 1234;
    changed.menuBarDisplayMode = MenuBarDisplayMode::iconDesktopNumberAndName;
    store.saveSettings(changed);

    auto stored = reopen();
    EXPECT_EQ(UserDefaultsSettingsStore(stored.get()).loadSettings(), changed);

    // Saving the defaults writes all six keys, so no default applies any more.
    QTemporaryDir otherFolder;
    QSettings fresh(otherFolder.filePath(QStringLiteral("fresh.ini")), QSettings::IniFormat);
    UserDefaultsSettingsStore(&fresh).saveSettings(UserSettings());
    QStringList keys = fresh.allKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("advancedModeEnabled"), QStringLiteral("automationPaused"),
                                 QStringLiteral("crashReportingEnabled"), QStringLiteral("menuBarDisplayMode"),
                                 QStringLiteral("onboardingCompleted"), QStringLiteral("postSwitchDelayMilliseconds")}));
}

TEST(UserDefaultsSettingsStore, UsesTheApplicationsOwnPreferencesByDefault)
{
    UserDefaultsSettingsStore store;
    EXPECT_EQ(store.defaults()->organizationName(), QStringLiteral("Varnulo"));
    EXPECT_EQ(store.defaults()->applicationName(), QStringLiteral("Varnulo"));
}
