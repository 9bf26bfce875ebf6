#include "Configuration/UserDefaultsSettingsStore.h"

#include <QProcessEnvironment>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SettingsFileShapes.h"
#include "TestSupport.h"

#include <chrono>
#include <functional>
#include <thread>

#include <csignal>
#include <random>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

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
    // This process's environment is as the test runner set it: its settled form is the same.
    EXPECT_EQ(UserDefaultsSettingsStore::defaultSettingsPath(ProgramFolders(QProcessEnvironment::systemEnvironment(), QDir::homePath())),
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

// Whatever sits at the lock path, a readable settings file's keys win over the defaults: only
// saving needs the lock. A save is refused without blocking, holds for this run, and the first
// save after the lock path is cleared writes the last choice.
TEST(UserDefaultsSettingsStore, ALockPathThatIsNoFileStopsOnlyTheSaves)
{
    struct Case {
        const char* name;
        std::function<void(const QString& lockPath, const QString& folder)> prepare;
    };
    const std::vector<Case> cases = {
        {"a folder", [](const QString& lock, const QString&) { ASSERT_TRUE(QDir().mkpath(lock)); }},
        {"a FIFO", [](const QString& lock, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); }},
        {"a link to a file",
         [](const QString& lock, const QString& folder) {
             writeBytes(folder + QStringLiteral("/elsewhere"), "x");
             ASSERT_TRUE(QFile::link(folder + QStringLiteral("/elsewhere"), lock));
         }},
        {"a dangling link", [](const QString& lock, const QString& folder) { ASSERT_TRUE(QFile::link(folder + QStringLiteral("/absent"), lock)); }},
    };
    const QByteArray stored = "[General]\nonboardingCompleted=true\nautomationPaused=true\ncrashReportingEnabled=false\n"
                              "postSwitchDelayMilliseconds=0\nmenuBarDisplayMode=iconAndDesktopName\n";
    UserSettings expected;
    expected.onboardingCompleted = true;
    expected.automationPaused = true;
    expected.crashReportingEnabled = false;
    expected.postSwitchDelayMilliseconds = 0;
    expected.menuBarDisplayMode = MenuBarDisplayMode::iconAndDesktopName;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
        const QString lock = path + QStringLiteral(".lock");
        writeBytes(path, stored);
        entry.prepare(lock, folder.path());
        struct stat lockBefore {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &lockBefore), 0);

        UserDefaultsSettingsStore store(path);
        QStringList reported;
        int recovered = 0;
        store.setProblemHandler([&reported](const QString& problem) { reported.append(problem); });
        store.setRecoveryHandler([&recovered] { ++recovered; });
        EXPECT_EQ(store.loadSettings(), expected);
        EXPECT_TRUE(reported.isEmpty());

        UserSettings resumed = expected;
        resumed.automationPaused = false;
        EXPECT_EQ(store.updateSettings([](UserSettings& settings) { settings.automationPaused = false; }), resumed);
        EXPECT_EQ(store.loadSettings(), resumed);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_TRUE(reported.first().contains(lock)) << reported.first().toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), stored);
        file.close();
        struct stat lockAfter {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &lockAfter), 0);
        EXPECT_EQ(lockAfter.st_mode, lockBefore.st_mode);

        const QByteArray encodedLock = QFile::encodeName(lock);
        ASSERT_TRUE(::rmdir(encodedLock.constData()) == 0 || ::unlink(encodedLock.constData()) == 0);
        UserSettings paused = resumed;
        paused.automationPaused = true;
        EXPECT_EQ(store.updateSettings([](UserSettings& settings) { settings.automationPaused = true; }), paused);
        EXPECT_EQ(recovered, 1);
        EXPECT_EQ(reported.size(), 1);
        const QString copy = folder.filePath(QStringLiteral("copy.conf"));
        ASSERT_TRUE(QFile::copy(path, copy));
        QSettings later(copy, QSettings::IniFormat);
        EXPECT_EQ(UserDefaultsSettingsStore(&later).loadSettings(), paused);
    }
}

namespace {

// A file size limit so low that no settings file fits: every write fails, like a full disk.
class FullDisk {
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    }
    ~FullDisk() { set(false); ::signal(SIGXFSZ, m_previousHandler); }
    void set(bool full)
    {
        struct rlimit limit = m_saved;
        if (full) {
            limit.rlim_cur = 8;
        }
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

private:
    struct rlimit m_saved {};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace

// Random choices while the disk fills and frees, against a plain model: loads always give the
// last choice; every save tries the file, and one that could write leaves exactly that choice in
// the file; each run of failures is reported once, and each success after one is told once.
TEST(UserDefaultsSettingsStore, EverySaveTriesTheFileAgainOverRandomHistories)
{
    const std::uint32_t seed = varnulo::test::testSeed();
    SCOPED_TRACE(varnulo::test::seedTrace(seed));
    std::mt19937 random(seed);
    const auto below = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Varnulo/Varnulo.conf"));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("Varnulo"))));
    UserDefaultsSettingsStore store(path);
    int reported = 0;
    int recovered = 0;
    store.setProblemHandler([&reported](const QString&) { ++reported; });
    store.setRecoveryHandler([&recovered] { ++recovered; });

    FullDisk disk;
    bool full = false;
    UserSettings chosen;                   // the model: the last choice
    std::optional<UserSettings> inFile;    // and what the file holds
    bool failing = false;
    int expectedReports = 0;
    int expectedRecoveries = 0;
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step << (full ? ", disk full" : ""));
        switch (below(4)) {
        case 0:
            full = !full;
            disk.set(full);
            break;
        case 1:
            EXPECT_EQ(store.loadSettings(), chosen);
            break;
        default: {
            const int field = below(4);
            const qint64 delay = below(3) * 5000;
            chosen = store.updateSettings([&](UserSettings& settings) {
                switch (field) {
                case 0: settings.automationPaused = !settings.automationPaused; break;
                case 1: settings.onboardingCompleted = !settings.onboardingCompleted; break;
                case 2: settings.postSwitchDelayMilliseconds = delay; break;
                default: settings.menuBarDisplayMode = below(2) == 0 ? MenuBarDisplayMode::iconOnly
                                                                     : MenuBarDisplayMode::iconAndDesktopNumber;
                }
            });
            if (full) {
                expectedReports += failing ? 0 : 1;
                failing = true;
            } else {
                expectedRecoveries += failing ? 1 : 0;
                failing = false;
                inFile = chosen;
            }
            break;
        }
        }
        EXPECT_EQ(store.loadSettings(), chosen);
        EXPECT_EQ(reported, expectedReports);
        EXPECT_EQ(recovered, expectedRecoveries);
        EXPECT_EQ(store.problem().has_value(), failing);
        if (!full && inFile) {
            // Read from a copy: QSettings objects of one process share what they hold of a path.
            const QString copy = folder.filePath(QStringLiteral("copy-%1.conf").arg(step));
            ASSERT_TRUE(QFile::copy(path, copy));
            QSettings file(copy, QSettings::IniFormat);
            EXPECT_EQ(UserDefaultsSettingsStore(&file).loadSettings(), *inFile);
        }
        if (HasFailure()) {
            return;
        }
    }
}

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Dates the file's last change ten seconds back, as for a file written before Varnulo looked.
void asWrittenEarlier(const QString& path)
{
    const timespec earlier{::time(nullptr) - 10, 0};
    const timespec times[2] = {earlier, earlier};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QByteArray settingsText(int delay, const char* extra = "")
{
    return QByteArray("[General]\nonboardingCompleted=true\ncrashReportingEnabled=false\nautomationPaused=false\n"
                      "postSwitchDelayMilliseconds=")
        + QByteArray::number(delay) + "\nmenuBarDisplayMode=iconAndDesktopNumber\nadvancedModeEnabled=false\n" + extra;
}

} // namespace

// What another program does to the settings file while the store holds it: the next load reads
// what it wrote, and the next save writes the six keys over that, keeping the rest; a link stays a
// link and takes the save.
TEST(UserDefaultsSettingsStore, AFileChangedByAnotherProgramIsReadAgainBeforeItIsUsedOrWritten)
{
    struct Change {
        const char* name;
        std::function<void(const QString& path, const QString& elsewhere)> apply;
        std::optional<qint64> delay; // what the next load reads; none: the defaults
        const char* keptText;        // must still be in the file after a save
    };
    const Change changes[] = {
        {"edited in place, same size", [](const QString& path, const QString&) { writeBytes(path, settingsText(500)); }, 500, ""},
        {"edited in place with a key of its own",
         [](const QString& path, const QString&) { writeBytes(path, settingsText(1500, "myNote=kept\n")); }, 1500,
         "myNote=kept"},
        {"replaced by rename", [](const QString& path, const QString&) {
             writeBytes(path + QStringLiteral(".new"), settingsText(700));
             ::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData());
         }, 700, ""},
        {"made a link to a file kept elsewhere", [](const QString& path, const QString& elsewhere) {
             writeBytes(elsewhere, settingsText(900));
             QFile::remove(path);
             ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData());
         }, 900, ""},
        {"deleted", [](const QString& path, const QString&) { QFile::remove(path); }, std::nullopt, ""},
        {"touched", [](const QString& path, const QString&) { ::utime(QFile::encodeName(path).constData(), nullptr); }, 100, ""},
        {"made read-only", [](const QString& path, const QString&) { ::chmod(QFile::encodeName(path).constData(), 0400); }, 100, ""},
    };
    for (const Change& change : changes) {
        for (const bool saveFirst : {false, true}) {
            SCOPED_TRACE(std::string(change.name) + (saveFirst ? " after a save" : ""));
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
            const QString elsewhere = folder.filePath(QStringLiteral("dotfiles.conf"));
            writeBytes(path, settingsText(100));
            UserDefaultsSettingsStore store(path);
            if (saveFirst) {
                store.updateSettings([](UserSettings& settings) { settings.advancedModeEnabled = true; });
            }
            ASSERT_EQ(store.loadSettings().postSwitchDelayMilliseconds, 100);

            // QSettings keeps a parsed file for its path and reads it again only when the size or
            // the modification time in milliseconds differs: a change within the same tick of the
            // file clock as its last read is one it cannot see.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            change.apply(path, elsewhere);
            const UserSettings loaded = store.loadSettings();
            EXPECT_EQ(loaded.postSwitchDelayMilliseconds, change.delay.value_or(UserSettings().postSwitchDelayMilliseconds));
            if (change.delay && *change.delay != 100) {
                EXPECT_FALSE(loaded.advancedModeEnabled); // the file's, not the earlier save's
            }

            const UserSettings updated = store.updateSettings([](UserSettings& settings) { settings.automationPaused = true; });
            EXPECT_EQ(updated.postSwitchDelayMilliseconds, loaded.postSwitchDelayMilliseconds);
            EXPECT_TRUE(updated.automationPaused);
            EXPECT_EQ(store.problem(), std::nullopt);
            QSettings later(path, QSettings::IniFormat);
            EXPECT_EQ(later.value(QStringLiteral("postSwitchDelayMilliseconds")).toLongLong(), loaded.postSwitchDelayMilliseconds);
            EXPECT_TRUE(later.value(QStringLiteral("automationPaused")).toBool());
            EXPECT_TRUE(readBytes(path).contains(change.keptText));
            if (QString(QLatin1String(change.name)).contains(QStringLiteral("link"))) {
                EXPECT_TRUE(QFileInfo(path).isSymLink());
                EXPECT_TRUE(readBytes(elsewhere).contains("automationPaused=true"));
            }
        }
    }
}

// The stored form does not change: a settings file as it has always been written reads back as
// the settings it was written from, and saving those settings writes the same bytes again.
TEST(UserDefaultsSettingsFileFormat, AFileWrittenBeforeReadsTheSameAndIsWrittenTheSame)
{
    const struct {
        const char* name;
        QByteArray text;
        UserSettings settings;
    } cases[] = {
        {"every setting away from its default",
         "[General]\n"
         "advancedModeEnabled=true\n"
         "automationPaused=true\n"
         "crashReportingEnabled=false\n"
         "menuBarDisplayMode=iconAndDesktopName\n"
         "onboardingCompleted=true\n"
         "postSwitchDelayMilliseconds=1250\n",
         UserSettings{.onboardingCompleted = true,
                      .crashReportingEnabled = false,
                      .automationPaused = true,
                      .advancedModeEnabled = true,
                      .postSwitchDelayMilliseconds = 1250,
                      .menuBarDisplayMode = MenuBarDisplayMode::iconAndDesktopName}},
        {"every setting at its default",
         "[General]\n"
         "advancedModeEnabled=false\n"
         "automationPaused=false\n"
         "crashReportingEnabled=true\n"
         "menuBarDisplayMode=iconOnly\n"
         "onboardingCompleted=false\n"
         "postSwitchDelayMilliseconds=300\n",
         UserSettings{}},
        {"the longest delay and the last display mode",
         "[General]\n"
         "advancedModeEnabled=false\n"
         "automationPaused=true\n"
         "crashReportingEnabled=true\n"
         "menuBarDisplayMode=iconDesktopNumberAndName\n"
         "onboardingCompleted=true\n"
         "postSwitchDelayMilliseconds=10000\n",
         UserSettings{.onboardingCompleted = true,
                      .automationPaused = true,
                      .postSwitchDelayMilliseconds = 10000,
                      .menuBarDisplayMode = MenuBarDisplayMode::iconDesktopNumberAndName}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString before = folder.filePath(QStringLiteral("before/Varnulo.conf"));
        const QString after = folder.filePath(QStringLiteral("after/Varnulo.conf"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(before).path()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(after).path()));
        {
            QFile file(before);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(entry.text), entry.text.size());
        }

        EXPECT_EQ(UserDefaultsSettingsStore(before).loadSettings(), entry.settings);
        UserDefaultsSettingsStore(after).saveSettings(entry.settings);
        QFile written(after);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), entry.text);
    }
}

// The settings file is the user's text: a save changes the six keys' values and nothing else.
// Comments, blank lines, the order of lines, line ends, other sections and keys of the user's own
// stay byte for byte, and QSettings (a later start, another program) reads every key as before,
// with the six as saved.
TEST(UserDefaultsSettingsStore, ASaveKeepsEveryLineButTheSixKeysValues)
{
    struct Case {
        const char* name;
        QByteArray text;
        // Keys of the user's own and what QSettings reads for them.
        QList<std::pair<QString, QString>> ownKeys;
    };
    const Case cases[] = {
        {"comments, blank lines and sections",
         "; Varnulo settings, kept in my dotfiles\n# the delay suits my slow machine\n\n[General]\n"
         "postSwitchDelayMilliseconds=900\n; paused while I test\nautomationPaused=true\nmyNote=hello\n\n"
         "[Mine]\n; not Varnulo's\nkey=value\n",
         {{QStringLiteral("myNote"), QStringLiteral("hello")}, {QStringLiteral("Mine/key"), QStringLiteral("value")}}},
        {"keys before any section", "automationPaused=true\n# mine\nmyNote=top\n[Other]\nx=1\n",
         {{QStringLiteral("myNote"), QStringLiteral("top")}, {QStringLiteral("Other/x"), QStringLiteral("1")}}},
        {"only comments", "; nothing set yet\n", {}},
        {"empty", "", {}},
        {"only another section", "[Other]\nx=1\n", {{QStringLiteral("Other/x"), QStringLiteral("1")}}},
        {"CRLF line ends", "; windows editor\r\n[General]\r\nautomationPaused=true\r\nmyNote=crlf\r\n",
         {{QStringLiteral("myNote"), QStringLiteral("crlf")}}},
        {"no end on the last line", "[General]\nmyNote=last", {{QStringLiteral("myNote"), QStringLiteral("last")}}},
        {"spaces around the equals sign and a lower-case header",
         "[general]\nautomationPaused = true\n  menuBarDisplayMode =   iconOnly\n; end\n", {}},
        {"a key set twice", "[General]\nautomationPaused=true\n; again\nautomationPaused=true\n", {}},
    };
    const QStringList sixKeys = {QStringLiteral("onboardingCompleted"), QStringLiteral("crashReportingEnabled"),
                                 QStringLiteral("automationPaused"), QStringLiteral("advancedModeEnabled"),
                                 QStringLiteral("postSwitchDelayMilliseconds"), QStringLiteral("menuBarDisplayMode")};
    const auto isSixKeysLine = [&](const QByteArray& line) {
        const QByteArray key = line.left(line.indexOf('=')).trimmed();
        return line.contains('=') && sixKeys.contains(QString::fromUtf8(key));
    };
    UserSettings chosen;
    chosen.onboardingCompleted = true;
    chosen.crashReportingEnabled = false;
    chosen.automationPaused = false;
    chosen.advancedModeEnabled = true;
    chosen.postSwitchDelayMilliseconds = 1234;
    chosen.menuBarDisplayMode = MenuBarDisplayMode::iconAndDesktopNumber;

    for (const Case& test : cases) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (linked ? ", through a link" : ""));
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
            const QString file = linked ? folder.filePath(QStringLiteral("dotfiles.conf")) : path;
            writeBytes(file, test.text);
            // Written earlier: a file another program has just written is given time to settle.
            asWrittenEarlier(file);
            if (linked) {
                ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(path).constData()), 0);
            }
            UserDefaultsSettingsStore store(path);
            EXPECT_EQ(store.updateSettings([&](UserSettings& settings) { settings = chosen; }), chosen);
            EXPECT_EQ(store.problem(), std::nullopt);
            EXPECT_EQ(QFileInfo(path).isSymLink(), linked);

            // Every line but the six keys' is there, in its order, byte for byte.
            const QByteArray saved = readBytes(file);
            qsizetype from = 0;
            for (const QByteArray& line : test.text.split('\n')) {
                if (isSixKeysLine(line)) {
                    continue;
                }
                const qsizetype found = saved.indexOf(line, from);
                ASSERT_GE(found, 0) << "lost: " << line.toStdString() << "\nin:\n" << saved.toStdString();
                from = found + line.size();
            }

            // Read from a copy: QSettings objects of one process share what they hold of a path.
            const QString copy = folder.filePath(QStringLiteral("copy.conf"));
            ASSERT_TRUE(QFile::copy(file, copy));
            QSettings later(copy, QSettings::IniFormat);
            EXPECT_EQ(later.status(), QSettings::NoError);
            for (const auto& [key, value] : test.ownKeys) {
                EXPECT_EQ(later.value(key).toString(), value) << key.toStdString();
            }
            EXPECT_EQ(UserDefaultsSettingsStore(&later).loadSettings(), chosen) << saved.toStdString();
            EXPECT_EQ(UserDefaultsSettingsStore(path).loadSettings(), chosen);

            // Saved again: still the same lines around the new values.
            store.updateSettings([](UserSettings& settings) { settings.postSwitchDelayMilliseconds = 50; });
            QByteArray again = readBytes(file);
            EXPECT_EQ(again.replace("postSwitchDelayMilliseconds=50", "postSwitchDelayMilliseconds=1234"), saved);
        }
    }
}

// Another program writes Varnulo.conf in two steps (in place: cut to nothing, then the text; by
// rename; the file a link leads to, in place) and Varnulo looks in between: a switch's or the
// settings window's load, a save (Pause from the tray), a start. Meanwhile Varnulo's values stay
// what they were, never the defaults; nothing replaces the file while it changes; a save made
// meanwhile is written once the file has settled, over the user's text, changing only what it
// changed; and once whole, the user's text is used. Nothing waits: the event loop runs throughout.
TEST(UserDefaultsSettingsStore, AFileCaughtWhileAnotherProgramWritesItIsReadOnceWhole)
{
    enum class Way { inPlace, byRename, linkTarget };
    enum class Moment { load, save, start };
    const QByteArray userText = settingsText(4000, "; a note of mine\nmyNote=kept\n");
    UserSettings before; // what settingsText(100) holds
    before.onboardingCompleted = true;
    before.crashReportingEnabled = false;
    before.postSwitchDelayMilliseconds = 100;
    before.menuBarDisplayMode = MenuBarDisplayMode::iconAndDesktopNumber;
    UserSettings users = before;
    users.postSwitchDelayMilliseconds = 4000;

    for (const Way way : {Way::inPlace, Way::byRename, Way::linkTarget}) {
        for (const Moment moment : {Moment::load, Moment::save, Moment::start}) {
            SCOPED_TRACE(testing::Message() << "way " << int(way) << ", moment " << int(moment));
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
            QString file = path;
            if (way == Way::linkTarget) {
                file = folder.filePath(QStringLiteral("dotfiles.conf"));
                ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(path).constData()), 0);
            }
            writeBytes(file, settingsText(100));
            asWrittenEarlier(file);
            std::unique_ptr<UserDefaultsSettingsStore> store;
            if (moment != Moment::start) {
                store = std::make_unique<UserDefaultsSettingsStore>(path);
                ASSERT_EQ(store->loadSettings(), before);
            }

            // The first step.
            if (way == Way::byRename) {
                writeBytes(path + QStringLiteral(".new"), userText);
            } else {
                writeBytes(file, QByteArray());
            }
            struct stat cut {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &cut), 0);

            UserSettings expected = users;
            std::optional<UserSettings> atLaunch;
            QCoro::Task<> launch;
            switch (moment) {
            case Moment::load:
                EXPECT_EQ(store->loadSettings(), before);
                break;
            case Moment::save: {
                UserSettings paused = before;
                paused.automationPaused = true;
                EXPECT_EQ(store->updateSettings([](UserSettings& s) { s.automationPaused = true; }), paused);
                if (way != Way::byRename) {
                    // Not written over the file being written, nor into it.
                    struct stat after {};
                    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
                    EXPECT_EQ(after.st_ino, cut.st_ino);
                    EXPECT_EQ(after.st_size, 0);
                    expected.automationPaused = true;
                }
                // By rename, the save went to the file before the user's replaced it.
                break;
            }
            case Moment::start:
                store = std::make_unique<UserDefaultsSettingsStore>(path);
                // The launch decides once, after the settings file has settled.
                launch = [](UserDefaultsSettingsStore& s, std::optional<UserSettings>& read) -> QCoro::Task<> {
                    co_await s.settled();
                    read = s.loadSettings();
                }(*store, atLaunch);
                EXPECT_EQ(atLaunch.has_value(), way == Way::byRename);
                break;
            }
            EXPECT_EQ(store->problem(), std::nullopt);

            // The second step.
            if (way == Way::byRename) {
                ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()), 0);
            } else {
                QFile handle(file);
                ASSERT_TRUE(handle.open(QIODevice::WriteOnly | QIODevice::Append));
                ASSERT_EQ(handle.write(userText), userText.size());
            }
            if (moment == Moment::start) {
                ASSERT_TRUE(varnulo::test::waitUntil([&] { return atLaunch.has_value(); }, std::chrono::seconds(30)));
                if (way != Way::byRename) {
                    EXPECT_EQ(*atLaunch, users);
                }
            }
            // Once whole it is used; a held save lands once the file has been still for a while.
            EXPECT_TRUE(varnulo::test::waitUntil([&] { return store->loadSettings() == expected && !readBytes(file).isEmpty()
                                                              && (!expected.automationPaused || readBytes(file).contains("automationPaused=true")); },
                                                 std::chrono::seconds(30)))
                << readBytes(file).toStdString();
            EXPECT_EQ(store->problem(), std::nullopt);
            const QByteArray inFile = readBytes(file);
            for (const QByteArray& line : userText.split('\n')) {
                if (!line.startsWith("automationPaused")) {
                    EXPECT_TRUE(inFile.contains(line)) << "lost: " << line.toStdString() << "\nin:\n" << inFile.toStdString();
                }
            }
            EXPECT_EQ(QFileInfo(path).isSymLink(), way == Way::linkTarget);
            // A later start reads the same.
            EXPECT_EQ(UserDefaultsSettingsStore(path).loadSettings(), expected);
        }
    }
}

namespace {

// A whole settings file with the six values of `settings`, a comment and a key of the user's own.
QByteArray userSettingsText(const UserSettings& settings, int note)
{
    const auto flag = [](bool value) { return QByteArray(value ? "true" : "false"); };
    return "[General]\n; note " + QByteArray::number(note) + "\nonboardingCompleted=" + flag(settings.onboardingCompleted)
        + "\ncrashReportingEnabled=" + flag(settings.crashReportingEnabled) + "\nautomationPaused="
        + flag(settings.automationPaused) + "\nadvancedModeEnabled=" + flag(settings.advancedModeEnabled)
        + "\npostSwitchDelayMilliseconds=" + QByteArray::number(settings.postSwitchDelayMilliseconds)
        + "\nmenuBarDisplayMode=iconOnly\nmyNote=" + QByteArray::number(note) + "\n";
}

} // namespace

namespace {

// What a later start reads: a store over a copy, since QSettings objects of one process share
// what they hold of a path.
UserSettings readAfterRestart(const test::SettingsFileFixture& fixture)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("Varnulo.conf"));
    if (fixture.exists()) {
        QFile::copy(fixture.file(), copy);
    }
    return UserDefaultsSettingsStore(copy).loadSettings();
}

// A value of the setting `row` other than the one `settings` holds.
void changeOne(const UserSettings::Row& row, UserSettings& settings)
{
    if (row.key == QLatin1String("postSwitchDelayMilliseconds")) {
        settings.postSwitchDelayMilliseconds = settings.postSwitchDelayMilliseconds == 1234 ? 4321 : 1234;
    } else if (row.key == QLatin1String("menuBarDisplayMode")) {
        settings.menuBarDisplayMode = settings.menuBarDisplayMode == MenuBarDisplayMode::iconAndDesktopNumber
            ? MenuBarDisplayMode::iconOnly
            : MenuBarDisplayMode::iconAndDesktopNumber;
    } else {
        UserSettings flipped = settings;
        row.decode(QVariant(!row.encode(settings).toBool()), flipped);
        settings = flipped;
    }
}

} // namespace

// Random histories of another program writing Varnulo.conf (in place with a gap between cutting
// and writing, Varnulo looking in between; by rename), Varnulo's loads and saves, and the event
// loop running until the file has settled, against a plain model: a load answers the values read
// before while the file is cut, the user's once written, each with every value a save changed
// meanwhile on top; once settled, the file holds the user's lines with those values, and a later
// start reads what loads answered.
TEST(UserDefaultsSettingsStore, RandomWritesOfAnotherProgramAreWaitedForAndNeverWrittenOver)
{
    const std::uint32_t seed = varnulo::test::testSeed();
    SCOPED_TRACE(varnulo::test::seedTrace(seed));
    std::mt19937 random(seed);
    const auto below = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
    const auto randomSettings = [&] {
        UserSettings settings;
        settings.onboardingCompleted = below(2) == 0;
        settings.automationPaused = below(2) == 0;
        settings.advancedModeEnabled = below(2) == 0;
        settings.postSwitchDelayMilliseconds = 100 * below(50);
        return settings;
    };
    const auto heldOn = [](const UserSettings& held, const UserSettings& before, UserSettings base) {
        if (held.onboardingCompleted != before.onboardingCompleted) base.onboardingCompleted = held.onboardingCompleted;
        if (held.automationPaused != before.automationPaused) base.automationPaused = held.automationPaused;
        if (held.advancedModeEnabled != before.advancedModeEnabled) base.advancedModeEnabled = held.advancedModeEnabled;
        if (held.postSwitchDelayMilliseconds != before.postSwitchDelayMilliseconds) {
            base.postSwitchDelayMilliseconds = held.postSwitchDelayMilliseconds;
        }
        return base;
    };

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
    int note = 1;
    UserSettings inText = randomSettings(); // the values of the user's last whole text
    writeBytes(path, userSettingsText(inText, note));
    asWrittenEarlier(path);
    UserDefaultsSettingsStore store(path);

    // The model.
    UserSettings answer = inText;
    bool settling = false;            // cut, looked at, not yet settled
    bool pending = false;             // cut, not yet written
    UserSettings before;              // what loads answered when the cut was seen
    std::optional<UserSettings> held; // the last save meanwhile
    QByteArray pendingText;
    UserSettings pendingValues;
    const auto settlingAnswer = [&] {
        const UserSettings base = pending ? before : inText;
        return held ? heldOn(*held, before, base) : base;
    };

    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int choice = below(6);
        if (choice == 0 && !settling) {
            // Cut in place, and Varnulo looks at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(15)); // past QSettings' tick of the file clock
            pendingValues = randomSettings();
            pendingText = userSettingsText(pendingValues, ++note);
            writeBytes(path, QByteArray());
            pending = settling = true;
            before = answer;
            held.reset();
            ASSERT_EQ(store.loadSettings(), before);
        } else if (choice == 1 && pending) {
            QFile handle(path);
            ASSERT_TRUE(handle.open(QIODevice::WriteOnly | QIODevice::Append));
            ASSERT_EQ(handle.write(pendingText), pendingText.size());
            handle.close();
            pending = false;
            inText = pendingValues;
            answer = settlingAnswer();
        } else if (choice == 2 && !settling) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            inText = randomSettings();
            writeBytes(path + QStringLiteral(".new"), userSettingsText(inText, ++note));
            ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()), 0);
            answer = inText;
        } else if (choice == 3) {
            const int field = below(3);
            const qint64 delay = 100 * below(50);
            const auto change = [&](UserSettings& settings) {
                switch (field) {
                case 0: settings.automationPaused = !settings.automationPaused; break;
                case 1: settings.advancedModeEnabled = !settings.advancedModeEnabled; break;
                default: settings.postSwitchDelayMilliseconds = delay;
                }
            };
            UserSettings saved = answer;
            change(saved);
            if (settling) {
                held = saved;
                answer = settlingAnswer();
            } else {
                answer = saved;
                inText = saved;
            }
            EXPECT_EQ(store.updateSettings(change), answer);
            if (settling && pending) {
                EXPECT_EQ(readBytes(path), QByteArray()) << "written over a file being written";
            }
        } else if (choice == 4 && settling && !pending) {
            // The event loop runs until the file has settled.
            varnulo::test::runTask(store.settled());
            settling = false;
            inText = answer;
            held.reset();
            const QByteArray text = readBytes(path);
            EXPECT_TRUE(text.contains("; note " + QByteArray::number(note) + "\n")) << text.toStdString();
            EXPECT_TRUE(text.contains("myNote=" + QByteArray::number(note) + "\n")) << text.toStdString();
        }
        ASSERT_EQ(store.loadSettings(), answer);
        EXPECT_EQ(store.problem(), std::nullopt);
        if (!settling) {
            // Read from a copy: QSettings objects of one process share what they hold of a path.
            const QString copy = folder.filePath(QStringLiteral("copy-%1.conf").arg(step));
            ASSERT_TRUE(QFile::copy(path, copy));
            QSettings later(copy, QSettings::IniFormat);
            EXPECT_EQ(UserDefaultsSettingsStore(&later).loadSettings(), answer);
        }
        if (HasFailure()) {
            return;
        }
    }
}

// Every program of the application that saves the settings file (each setting changed alone, added
// when the file lacks it; the onboarding's completion) over every shape of hand-edited file, kept
// every way: what the store reports saved is what a later start reads, every line of the user's
// stays (a changed value's line keeps what followed the value), a link stays a link and the file
// its mode. A read-only file stays as it was, and the store says the change is kept only until
// Varnulo quits.
TEST(UserDefaultsSettingsStore, EverySaveReadsBackAfterARestartInEveryFileShape)
{
    struct Program {
        std::string name;
        std::function<UserSettings(UserDefaultsSettingsStore&)> save;
    };
    std::vector<Program> programs;
    for (const UserSettings::Row& row : UserSettings::rows()) {
        programs.push_back({"a change of " + QString(row.key).toStdString(), [&row](UserDefaultsSettingsStore& store) {
                                return store.updateSettings([&row](UserSettings& settings) { changeOne(row, settings); });
                            }});
    }
    programs.push_back({"the onboarding's completion", [](UserDefaultsSettingsStore& store) {
                            UserSettings settings = store.loadSettings();
                            settings.onboardingCompleted = true;
                            store.saveSettings(settings);
                            return settings;
                        }});

    for (const test::SettingsFileShape& shape : test::settingsFileShapes()) {
        for (const test::SettingsFileKind kind : test::settingsFileKinds) {
            for (const Program& program : programs) {
                SCOPED_TRACE(shape.name + ", " + test::nameOf(kind) + ", " + program.name);
                test::SettingsFileFixture fixture(shape, kind);
                if (!fixture.problem().empty()) {
                    ADD_FAILURE() << fixture.problem();
                    continue;
                }
                const QByteArray before = fixture.bytes();
                UserDefaultsSettingsStore store(fixture.path());
                QStringList reported;
                store.setProblemHandler([&reported](const QString& problem) { reported.append(problem); });
                const UserSettings saved = program.save(store);
                const QByteArray after = fixture.bytes();
                if (kind == test::SettingsFileKind::readOnly) {
                    ASSERT_EQ(reported.size(), 1);
                    EXPECT_TRUE(reported.first().endsWith(QStringLiteral("Changes are kept only until Varnulo quits.")))
                        << reported.first().toStdString();
                    EXPECT_EQ(after, before);
                    EXPECT_EQ(store.loadSettings(), saved) << "the choice holds for this run";
                    continue;
                }
                EXPECT_EQ(reported, QStringList());
                EXPECT_EQ(readAfterRestart(fixture), saved) << "after:\n" << test::visible(after);
                QList<std::pair<QString, QVariant>> written;
                for (const UserSettings::Row& row : UserSettings::rows()) {
                    written.append({QString(row.key), row.encode(saved).toString()});
                }
                EXPECT_EQ(test::savedAsWritten(before, after, written), std::nullopt)
                    << "before:\n" << test::visible(before) << "\nafter:\n" << test::visible(after);
                EXPECT_EQ(fixture.pathIsLink(), kind == test::SettingsFileKind::link);
                EXPECT_EQ(fixture.mode(), shape.exists ? fixture.modeAtStart() : mode_t(0600));
            }
        }
    }
}

// One of Varnulo's values whose open quote runs over the lines after it: no new value can take its
// place without taking those lines, so the file is not replaced, the choice holds for this run,
// and the user is told why, as for a file that cannot be written.
TEST(UserDefaultsSettingsStore, ASaveThatWouldNotReadBackLeavesTheFileAndSaysSo)
{
    for (const QByteArray& text : {QByteArray("[General]\nautomationPaused=\"false\nmyNote=kept\n"),
                                   QByteArray("automationPaused=fal\\\nse\r\nmyNote=kept\r\n")}) {
        SCOPED_TRACE(text.toStdString());
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
        writeBytes(path, text);
        UserDefaultsSettingsStore store(path);
        QStringList reported;
        store.setProblemHandler([&reported](const QString& problem) { reported.append(problem); });
        UserSettings settings = store.loadSettings();
        settings.automationPaused = !settings.automationPaused;
        store.saveSettings(settings);
        EXPECT_EQ(readBytes(path), text);
        EXPECT_EQ(store.loadSettings(), settings);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported.first(), QStringLiteral("Settings could not be saved to %1: the changed file would not read back "
                                                   "as saved (an open quote or a backslash at the end of a line takes in "
                                                   "the lines after it). Changes are kept only until Varnulo quits.")
                                        .arg(path));
    }
}
