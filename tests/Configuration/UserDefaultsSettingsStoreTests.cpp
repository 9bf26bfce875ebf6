#include "Configuration/UserDefaultsSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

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
        SCOPED_TRACE(text.toStdString());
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
    EXPECT_EQ(UserDefaultsSettingsStore::defaultSettingsPath(),
              QSettings(QStringLiteral("Varnulo"), QStringLiteral("Varnulo")).fileName());
}

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// Whatever sits at the settings path, the store neither blocks nor pretends: it works on in memory,
// leaves the thing there as it was, and reports the problem once.
TEST(UserDefaultsSettingsStore, AnUnusableSettingsFileIsReportedOnceAndTheSettingsLiveInMemory)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> prepare;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"a symlink loop", [](const QString& path) { ASSERT_TRUE(QFile::link(path, path)); }},
        {"a file over the size bound",
         [](const QString& path) {
             writeBytes(path, "[General]\nonboardingCompleted=true\n" + QByteArray(UserDefaultsSettingsStore::maximumFileSize, '#'));
         }},
        {"a FIFO at its lock path",
         [](const QString& path) {
             writeBytes(path, "[General]\nonboardingCompleted=true\n");
             ASSERT_EQ(::mkfifo(QFile::encodeName(path + QStringLiteral(".lock")).constData(), 0600), 0);
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
        entry.prepare(path);
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);

        UserDefaultsSettingsStore store(path);
        QStringList reported;
        store.setProblemHandler([&reported](const QString& problem) { reported.append(problem); });
        EXPECT_EQ(store.loadSettings(), UserSettings{});
        UserSettings changed;
        changed.postSwitchDelayMilliseconds = 100;
        changed.onboardingCompleted = true;
        EXPECT_EQ(store.updateSettings([&](UserSettings& settings) { settings = changed; }), changed);
        EXPECT_EQ(store.loadSettings(), changed);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_TRUE(reported.first().contains(path)) << reported.first().toStdString();

        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

// A settings file that can be read but no longer written: the change holds for this run, the
// file keeps what it had, and the user is told once.
TEST(UserDefaultsSettingsStore, ASaveThatCannotBeWrittenIsReportedInsteadOfPretended)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("Varnulo"));
    const QString path = folder + QStringLiteral("/Varnulo.conf");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeBytes(path, "[General]\npostSwitchDelayMilliseconds=0\n");
    UserDefaultsSettingsStore store(path);
    QStringList reported;
    store.setProblemHandler([&reported](const QString& problem) { reported.append(problem); });
    EXPECT_EQ(store.loadSettings().postSwitchDelayMilliseconds, 0);
    // The folder is taken away and a file put in its place: nothing can be written there, not even by root.
    ASSERT_TRUE(QDir().rename(folder, root.filePath(QStringLiteral("moved"))));
    writeBytes(folder, "not a folder");

    for (const qint64 delay : {100, 200}) {
        SCOPED_TRACE(delay);
        EXPECT_EQ(store.updateSettings([delay](UserSettings& settings) { settings.postSwitchDelayMilliseconds = delay; })
                      .postSwitchDelayMilliseconds,
                  delay);
    }
    EXPECT_EQ(store.loadSettings().postSwitchDelayMilliseconds, 200);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.first().contains(path)) << reported.first().toStdString();
    QSettings kept(root.filePath(QStringLiteral("moved/Varnulo.conf")), QSettings::IniFormat);
    EXPECT_EQ(kept.value(QStringLiteral("postSwitchDelayMilliseconds")).toLongLong(), 0);
}
