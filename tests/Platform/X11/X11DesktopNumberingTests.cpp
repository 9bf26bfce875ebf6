#include "Configuration/ConfigurationCoder.h"
#include "Platform/X11/X11DesktopConnection.h"
#include "Platform/X11/X11DesktopNumbering.h"
#include "Platform/X11/X11SpacesClient.h"
#include "SpaceInventory/SkyLightPayloadReader.h"
#include "SpaceInventory/SpaceInventoryService.h"
#include "SpaceInventory/SpaceReconciler.h"
#include "Support/Error.h"
#include "Support/FileError.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <random>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace varnulo;

namespace {

QList<quint64> numbersOf(const QList<X11DesktopNumbering::Identity>& identities)
{
    QList<quint64> numbers;
    for (const auto& identity : identities) {
        numbers.append(identity.managedNumber);
    }
    return numbers;
}

QStringList listOf(std::initializer_list<const char*> names)
{
    QStringList result;
    for (const char* name : names) {
        result.append(QString::fromUtf8(name));
    }
    return result;
}

} // namespace

// i3 deletes an empty workspace: the others keep their numbers, also after a restart, while a
// window manager with fixed desktops keeps 1..n as before.
TEST(X11DesktopNumbering, NumbersFollowNamesWhenDesktopsDisappear)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("state/DesktopNumbers.json"));
    {
        X11DesktopNumbering numbering(path);
        EXPECT_EQ(numbersOf(numbering.identities(listOf({"1", "2", "3", "4"}), 4)), (QList<quint64>{1, 2, 3, 4}));
        EXPECT_EQ(numbersOf(numbering.identities(listOf({"2", "3", "4"}), 3)), (QList<quint64>{2, 3, 4}));
    }
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    X11DesktopNumbering restarted(path);
    EXPECT_EQ(numbersOf(restarted.identities(listOf({"2", "3", "4"}), 3)), (QList<quint64>{2, 3, 4}));
    EXPECT_EQ(numbersOf(restarted.identities(listOf({"2", "5", "3", "4"}), 4)), (QList<quint64>{2, 5, 3, 4}));
    EXPECT_EQ(numbersOf(restarted.identities(listOf({"1", "2", "3", "4"}), 4)), (QList<quint64>{1, 2, 3, 4}));
}

TEST(X11DesktopNumbering, MissingEmptyAndRepeatedNamesFallBackToPosition)
{
    struct Case {
        const char* name;
        QStringList names;
        quint32 count;
        QList<quint64> numbers;
        QList<std::optional<QString>> uuids;
    };
    const QString lower = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    const QString upper = lower.toUpper();
    const std::vector<Case> cases = {
        {"no names", {}, 3, {1, 2, 3}, {std::nullopt, std::nullopt, std::nullopt}},
        {"fewer names than desktops", listOf({"A", "B"}), 3, {1, 2, 3}, {std::nullopt, std::nullopt, std::nullopt}},
        {"an empty name", listOf({"", "B"}), 2, {2, 1}, {std::nullopt, std::nullopt}},
        {"a repeated name", listOf({"A", "X", "X"}), 3, {1, 2, 3}, {std::nullopt, std::nullopt, std::nullopt}},
        {"one UUID in both cases", {lower, upper}, 2, {1, 2}, {std::nullopt, std::nullopt}},
        {"a UUID named once", {lower, QStringLiteral("B")}, 2, {1, 2}, {upper, std::nullopt}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        X11DesktopNumbering numbering;
        const auto identities = numbering.identities(entry.names, entry.count);
        EXPECT_EQ(numbersOf(identities), entry.numbers);
        QList<std::optional<QString>> uuids;
        for (const auto& identity : identities) {
            uuids.append(identity.uuid);
        }
        EXPECT_EQ(uuids, entry.uuids);
    }
}

namespace {

struct SetAside {
    QString path;
    QString setAsidePath;
    QString reason;
};

// A numbering over `path` whose configuration holds `reserved`, recording what it sets aside.
std::unique_ptr<X11DesktopNumbering> numberingWith(const QString& path, QSet<quint64> reserved, QList<SetAside>* setAside)
{
    auto numbering = std::make_unique<X11DesktopNumbering>(path);
    numbering->setReservedNumbers([reserved] { return reserved; });
    numbering->setUnusableFileHandler([setAside](const QString& file, const QString& aside, const QString& reason, bool) {
        setAside->append({file, aside, reason});
    });
    return numbering;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Dates the file's last change ten seconds back, as for a file damaged before Varnulo looked: one
// another program has just written is given time to settle first.
void asWrittenEarlier(const QString& path)
{
    const timespec earlier{::time(nullptr) - 10, 0};
    const timespec times[2] = {earlier, earlier};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A regular file's bytes, through a link; nothing for anything else (a FIFO would block).
QByteArray readFile(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr quint64 largest = X11DesktopNumbering::largestNumber;

// The window manager's desktops as the window server's payload, numbered by `numbering`.
class DesktopPayloadClient : public SkyLightClientProviding {
public:
    X11DesktopNumbering* numbering = nullptr;
    X11DesktopState state;

    QStringList failedSymbols() const override { return {}; }
    std::optional<QString> activeMenuBarDisplayIdentifier() override { return QStringLiteral("D"); }
    QList<SkyLightDisplaySpaces> managedDisplaySpaces() override
    {
        PlistHolder payload(X11SpacesClient::payloadFor(state, QStringLiteral("D"), *numbering));
        return SkyLightPayloadReader::readDisplays(static_cast<plist_t>(payload.get()));
    }
};

class NoPreferences : public SpacePlistReading {
public:
    QSet<SpaceUUID> knownSpaceUUIDs() override { return {}; }
    QHash<ManagedSpaceID, SpaceUUID> spaceUUIDsByManagedSpaceID() override { return {}; }
};

class OneDisplay : public DisplayInventoryProviding {
public:
    QList<DisplaySnapshot> displaySnapshots(const std::optional<DisplayUUID>&) const override
    {
        return {DisplaySnapshot{DisplayUUID{QStringLiteral("D")}, QStringLiteral("D"), true, true}};
    }
    bool screensHaveSeparateSpaces() const override { return true; }
};

// The application's road from the window manager's desktop names to the configuration: the
// payload, the inventory service's snapshot, the reconciled configuration, and the numbering whose
// reserved numbers are that configuration's managed-space numbers, as main hands them in.
class Road {
public:
    explicit Road(QString path) : m_path(std::move(path)) { restart(); }

    // A new process: the configuration is read back from what was written, the numbers file afresh.
    void restart()
    {
        const AppConfiguration readBack = ConfigurationCoder::decode(ConfigurationCoder::encode(configuration));
        EXPECT_EQ(readBack, configuration) << "the configuration did not read back as written";
        configuration = readBack;
        noNumberLeft.clear();
        m_numbering = std::make_shared<X11DesktopNumbering>(m_path);
        m_numbering->setReservedNumbers([this]() -> std::optional<QSet<quint64>> {
            if (!configurationLoads) {
                return std::nullopt;
            }
            return SpaceInventoryService::syntheticManagedNumbers(configuration);
        });
        m_numbering->setUnusableFileHandler([this](const QString&, const QString&, const QString& reason, bool) {
            setAside.append(reason);
        });
        m_numbering->setSaveFailureHandler([this](const QString&, const QString& reason) { saveFailures.append(reason); });
        m_numbering->setFileWriter([this](const QString& path, const QByteArray& bytes) {
            if (writeError != 0) {
                throw FileError(QStringLiteral("write"), path, writeError);
            }
            X11DesktopNumbering::writeStateFile(path, bytes);
        });
        m_numbering->setNoNumberLeftHandler([this](const QString& message) { noNumberLeft.append(message); });
        m_client = std::make_shared<DesktopPayloadClient>();
        m_client->numbering = m_numbering.get();
        m_service = std::make_unique<SpaceInventoryService>(m_client, std::make_shared<NoPreferences>(),
                                                            std::make_shared<OneDisplay>());
    }

    // The desktops' snapshot, reconciled into the configuration; none when the capture fails.
    std::optional<QList<SpaceSnapshot>> capture(const QStringList& names, quint32 count)
    {
        m_client->state.numberOfDesktops = count;
        m_client->state.currentDesktop = 0;
        m_client->state.desktopNames = names;
        const SpaceInventoryCaptureResult result = m_service->capture(InventoryRefreshReason::activeSpaceChanged);
        if (!result.snapshot()) {
            return std::nullopt;
        }
        if (configurationLoads || loadsAfterTheCapture) {
            configuration = SpaceReconciler().reconcile(configuration, *result.snapshot()).configuration;
        }
        return result.snapshot()->spaces;
    }

    QList<quint64> numbers(const QStringList& names, quint32 count)
    {
        QList<quint64> result;
        const auto spaces = capture(names, count);
        EXPECT_TRUE(spaces.has_value()) << "the capture failed";
        for (const SpaceSnapshot& space : spaces.value_or(QList<SpaceSnapshot>())) {
            result.append(space.managedSpaceID.value_or(ManagedSpaceID{0}).rawValue);
        }
        return result;
    }

    // A desktop brought in by an import: its number was never given here.
    void importDesktop(quint64 number)
    {
        DesktopConfiguration desktop;
        desktop.id = DesktopConfigurationID{QUuid::createUuid()};
        desktop.spaceUUID = SpaceInventoryService::syntheticSpaceUUID(ManagedSpaceID{number});
        desktop.availability = DesktopAvailability::unavailable;
        desktop.name = QStringLiteral("Imported");
        configuration.desktops.append(desktop);
    }

    QSet<quint64> configuredNumbers() const { return SpaceInventoryService::syntheticManagedNumbers(configuration); }

    AppConfiguration configuration;
    // False while the configuration cannot be loaded: its numbers are unknown, and no capture is
    // reconciled into it.
    bool configurationLoads = true;
    // The configuration loads between the capture and its reconciliation, as a refresh reads it.
    bool loadsAfterTheCapture = false;
    QStringList setAside;
    QStringList saveFailures;
    QStringList noNumberLeft; // since the last start
    // Every write of the numbers file fails with this errno (a read-only or full disk), when set.
    int writeError = 0;

private:
    QString m_path;
    std::shared_ptr<X11DesktopNumbering> m_numbering;
    std::shared_ptr<DesktopPayloadClient> m_client;
    std::unique_ptr<SpaceInventoryService> m_service;
};

// Every state the numbers file can be found in at a start, made from what it held before.
struct FileState {
    const char* name;
    std::function<void(const QString& path, const X11DesktopNumbering::Numbers& before)> make;
    bool setAside;
};

std::vector<FileState> fileStates()
{
    const auto replace = [](const QString& path) {
        QFile::remove(path);
        QDir(path).removeRecursively();
    };
    return {
        {"valid", [](const QString&, const X11DesktopNumbering::Numbers&) {}, false},
        {"missing", [=](const QString& path, const X11DesktopNumbering::Numbers&) { replace(path); }, false},
        {"empty", [=](const QString& path, const X11DesktopNumbering::Numbers&) {
             replace(path);
             writeFile(path, {});
             asWrittenEarlier(path);
         }, true},
        {"damaged", [=](const QString& path, const X11DesktopNumbering::Numbers&) {
             replace(path);
             writeFile(path, "{garbage");
             asWrittenEarlier(path);
         }, true},
        {"not a regular file", [=](const QString& path, const X11DesktopNumbering::Numbers&) {
             replace(path);
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }, true},
        // Earlier builds wrote no positions and could lose the names of configured desktops.
        {"written by an earlier build that lost names", [=](const QString& path, const X11DesktopNumbering::Numbers& before) {
             X11DesktopNumbering::Numbers earlier;
             earlier.nextNumber = before.nextNumber;
             for (auto it = before.numbers.cbegin(); it != before.numbers.cend(); ++it) {
                 if (it.value() % 2 == 0) {
                     earlier.numbers.insert(it.key(), it.value());
                 }
             }
             replace(path);
             writeFile(path, X11DesktopNumbering::encode(earlier));
         }, false},
        {"holding numbers at the bound", [=](const QString& path, const X11DesktopNumbering::Numbers& before) {
             X11DesktopNumbering::Numbers bound = before;
             bound.nextNumber = std::max(before.nextNumber, largest - 6);
             const auto values = bound.numbers.values() + bound.positions.values();
             if (!values.contains(bound.nextNumber - 1)) {
                 bound.numbers.insert(QStringLiteral("a desktop of long ago"), bound.nextNumber - 1);
             }
             replace(path);
             writeFile(path, X11DesktopNumbering::encode(bound));
         }, false},
    };
}

} // namespace

// The configuration still holds managed-space:1 for a desktop that is gone and 2..4 for the named
// desktops the state file knew. Whatever makes the file unusable at a start, it is moved aside and
// reported, and no desktop gets a number until it is put back: a number given now could be another
// desktop's in the file, and would stay in the configuration. A later start finds the copy still
// waiting and says so; the file put back while running is taken in as it is.
TEST(X11DesktopNumbering, UnusableStateFilesAreSetAsideAndNoNumberIsHandedOutUntilOneIsPutBack)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> damage;
    };
    const QByteArray valid = R"({"desktops":[{"name":"W","number":2},{"name":"X","number":3}],"nextNumber":5})";
    const std::vector<Case> cases = {
        {"cut short", [&](const QString& path) { writeFile(path, valid.left(valid.size() / 2)); }},
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a symlink loop", [](const QString& path) { ASSERT_TRUE(QFile::link(path, path)); }},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"over the read limit",
         [](const QString& path) { writeFile(path, QByteArray(X11DesktopNumbering::maximumStateFileSize + 1, ' ')); }},
        {"a number out of range", [](const QString& path) { writeFile(path, R"({"desktops":[{"name":"B","number":1e300}],"nextNumber":2})"); }},
        {"a number at the next", [](const QString& path) { writeFile(path, R"({"desktops":[{"name":"B","number":5}],"nextNumber":2})"); }},
        {"a number twice",
         [](const QString& path) { writeFile(path, R"({"desktops":[{"name":"B","number":1},{"name":"C","number":1}],"nextNumber":3})"); }},
        {"a fraction", [](const QString& path) { writeFile(path, R"({"desktops":[{"name":"B","number":1.5}],"nextNumber":3})"); }},
    };
    const QString uuid = QStringLiteral("0F8C5B7E-1D2A-4B3C-9E8F-A1B2C3D4E5F6");
    const QStringList names = {QStringLiteral("V"), QStringLiteral("W"), QStringLiteral("V"), QStringLiteral("Y"), uuid};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
        entry.damage(path);
        if (QFileInfo(path).isFile()) {
            asWrittenEarlier(path);
        }
        QList<SetAside> setAside;
        auto numbering = numberingWith(path, {1, 2, 3, 4}, &setAside);
        for (int capture = 0; capture < 2; ++capture) {
            const auto identities = numbering->identities(names, 5);
            EXPECT_EQ(numbersOf(identities), (QList<quint64>{0, 0, 0, 0, 0}));
            // A UUID name is its desktop without any file.
            EXPECT_EQ(identities.at(4).uuid, uuid);
        }
        ASSERT_EQ(setAside.size(), 1);
        EXPECT_EQ(setAside.at(0).path, path);
        EXPECT_FALSE(setAside.at(0).reason.isEmpty());
        ASSERT_FALSE(setAside.at(0).setAsidePath.isEmpty());
        EXPECT_TRUE(QFileInfo(setAside.at(0).setAsidePath).isSymLink() || QFileInfo::exists(setAside.at(0).setAsidePath));
        // Nothing took its place, so the user can put it back.
        EXPECT_FALSE(QFileInfo(path).isSymLink() || QFileInfo::exists(path));

        // The next start finds the copy still set aside: still no numbers, and it says so.
        QList<SetAside> nextStart;
        auto restarted = numberingWith(path, {1, 2, 3, 4}, &nextStart);
        EXPECT_EQ(numbersOf(restarted->identities(names, 5)), (QList<quint64>{0, 0, 0, 0, 0}));
        ASSERT_EQ(nextStart.size(), 1);
        EXPECT_EQ(nextStart.at(0).setAsidePath, setAside.at(0).setAsidePath);
        EXPECT_FALSE(QFileInfo::exists(path));

        // Put back while running: its numbers, and a new name above them and the configuration's.
        writeFile(path, valid);
        EXPECT_EQ(numbersOf(restarted->identities(listOf({"X", "W", "Y"}), 3)), (QList<quint64>{3, 2, 5}));
        const auto kept = X11DesktopNumbering::decode(readFile(path));
        EXPECT_EQ(kept.numbers.value(QStringLiteral("W")), 2u);
        EXPECT_EQ(kept.numbers.value(QStringLiteral("X")), 3u);
        EXPECT_EQ(kept.numbers.value(QStringLiteral("Y")), 5u);
        EXPECT_EQ(nextStart.size(), 1);
    }
}

// A numbers path under something that is no folder cannot be read, checked or moved: it is
// reported, said to have stayed where it is, and no desktop gets a number that could not be kept.
TEST(X11DesktopNumbering, APathWhoseFolderIsAFileIsReportedAndNoNumberIsHandedOut)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeFile(folder.filePath(QStringLiteral("Varnulo")), "not a folder");
    const QString path = folder.filePath(QStringLiteral("Varnulo/DesktopNumbers.json"));
    QList<SetAside> setAside;
    auto numbering = numberingWith(path, {1, 2}, &setAside);
    EXPECT_EQ(numbersOf(numbering->identities(listOf({"A", "B"}), 2)), (QList<quint64>{0, 0}));
    EXPECT_EQ(numbersOf(numbering->identities(listOf({"A", "B"}), 2)), (QList<quint64>{0, 0}));
    ASSERT_EQ(setAside.size(), 1);
    EXPECT_EQ(setAside.at(0).setAsidePath, QString());
    EXPECT_TRUE(setAside.at(0).reason.contains(QStringLiteral("could not be moved aside"))) << setAside.at(0).reason.toStdString();
}

TEST(X11DesktopNumbering, NewNamesAreNumberedAboveEveryNumberTheConfigurationOrTheFileHasUsed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
    QList<SetAside> setAside;
    {
        auto numbering = numberingWith(path, {}, &setAside);
        EXPECT_EQ(numbersOf(numbering->identities(listOf({"A", "B"}), 2)), (QList<quint64>{1, 2}));
    }
    // The file is gone (the user removed it); the configuration still holds 1, 2 and 9.
    ASSERT_TRUE(QFile::remove(path));
    auto numbering = numberingWith(path, {1, 2, 9}, &setAside);
    EXPECT_EQ(numbersOf(numbering->identities(listOf({"C", "D"}), 2)), (QList<quint64>{10, 11}));
    // Numbers the file keeps count too, after the configuration forgot them.
    auto restarted = numberingWith(path, {}, &setAside);
    EXPECT_EQ(numbersOf(restarted->identities(listOf({"C", "E"}), 2)), (QList<quint64>{10, 12}));
    EXPECT_TRUE(setAside.isEmpty());
}

// W X Y Z, the window manager drops one, then Y is renamed to W: the two W are numbered by
// position, and neither takes a number a remembered name (X's, now gone) still holds.
TEST(X11DesktopNumbering, PositionNumbersAvoidNumbersOfRememberedNames)
{
    X11DesktopNumbering numbering;
    EXPECT_EQ(numbersOf(numbering.identities(listOf({"W", "X", "Y", "Z"}), 4)), (QList<quint64>{1, 2, 3, 4}));
    EXPECT_EQ(numbersOf(numbering.identities(listOf({"W", "Y", "Z"}), 3)), (QList<quint64>{1, 3, 4}));
    EXPECT_EQ(numbersOf(numbering.identities(listOf({"W", "W", "Z"}), 3)), (QList<quint64>{5, 6, 4}));
}

// The probe reads the application's numbers and adds none: a name the file does not hold is
// numbered by position, clear of the remembered ones, and the file stays as it was, also when it
// cannot be used.
TEST(X11DesktopNumbering, AReadOnlyReaderTakesTheFilesNumbersAndWritesNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
    const QByteArray stored = R"({"desktops":[{"name":"W","number":2},{"name":"X","number":7}],"nextNumber":8})";
    writeFile(path, stored);
    X11DesktopNumbering reader(path);
    reader.setReadOnly(true);
    EXPECT_EQ(numbersOf(reader.identities(listOf({"New", "X", "W"}), 3)), (QList<quint64>{1, 7, 2}));
    EXPECT_EQ(numbersOf(reader.identities(listOf({"X", "New"}), 2)), (QList<quint64>{7, 1}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
    file.close();
    // The application numbers "New" meanwhile: the next capture takes its number.
    const QByteArray renumbered =
        R"({"desktops":[{"name":"W","number":2},{"name":"X","number":7},{"name":"New","number":8}],"nextNumber":9})";
    writeFile(path, renumbered);
    EXPECT_EQ(numbersOf(reader.identities(listOf({"X", "New"}), 2)), (QList<quint64>{7, 8}));
    writeFile(path, stored);

    // A desktop named with a UUID the file does not hold yet is still that UUID, as it is to the
    // application, only its number is a position.
    const auto unseen = reader.identities(listOf({"X", "0f8c5b7e-1d2a-4b3c-9e8f-a1b2c3d4e5f6"}), 2);
    ASSERT_EQ(unseen.size(), 2);
    EXPECT_EQ(unseen.at(1).uuid, QStringLiteral("0F8C5B7E-1D2A-4B3C-9E8F-A1B2C3D4E5F6"));
    EXPECT_EQ(unseen.at(0).uuid, std::nullopt);

    writeFile(path, stored.left(20));
    QList<SetAside> setAside;
    auto damaged = numberingWith(path, {1, 2, 3}, &setAside);
    damaged->setReadOnly(true);
    EXPECT_EQ(numbersOf(damaged->identities(listOf({"W", "X"}), 2)), (QList<quint64>{4, 5}));
    EXPECT_TRUE(setAside.isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored.left(20));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{QStringLiteral("DesktopNumbers.json")});
}

// Long names are kept within what the reader takes back: after a restart nothing is set aside
// and nothing is renumbered.
TEST(X11DesktopNumbering, WhatTheWriterKeepsTheReaderTakesBack)
{
    struct Case {
        const char* name;
        int names;
        int length;
        QChar fill;
    };
    const std::vector<Case> cases = {
        {"four names of 9000 characters", 4, 9000, QLatin1Char('n')},
        {"every remembered name at the longest, escaped", X11DesktopNumbering::maximumRemembered,
         X11DesktopNumbering::maximumNameLength, QChar(0x01)},
        {"more names than are remembered, long", X11DesktopNumbering::maximumRemembered + 8, 20000, QChar(0x00e9)},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
        QStringList names;
        for (int i = 0; i < entry.names; ++i) {
            names.append(QString::number(i) + QString(entry.length, entry.fill));
        }
        QList<SetAside> setAside;
        QList<quint64> first;
        {
            auto numbering = numberingWith(path, {}, &setAside);
            // As many desktops at a time as a window manager may show.
            for (int i = 0; i < names.size(); i += 64) {
                const QStringList shown = names.mid(i, 64);
                first.append(numbersOf(numbering->identities(shown, static_cast<quint32>(shown.size()))));
            }
        }
        EXPECT_LE(QFileInfo(path).size(), X11DesktopNumbering::maximumStateFileSize);
        auto restarted = numberingWith(path, {}, &setAside);
        const int kept = std::min<int>(names.size(), X11DesktopNumbering::maximumRemembered);
        for (int i = names.size() - kept; i < names.size(); i += 64) {
            const QStringList shown = names.mid(i, std::min<qsizetype>(64, names.size() - i));
            EXPECT_EQ(numbersOf(restarted->identities(shown, static_cast<quint32>(shown.size()))),
                      first.mid(i, shown.size()));
        }
        EXPECT_TRUE(setAside.isEmpty());
    }
}

TEST(X11DesktopNumbering, EncodedNumbersDecodeToThemselves)
{
    X11DesktopNumbering::Numbers numbers;
    numbers.numbers.insert(QStringLiteral("A"), 1);
    numbers.numbers.insert(*X11DesktopNumbering::nameKey(QString(5000, QLatin1Char('x'))), 7);
    numbers.numbers.insert(QString(QChar(0xfeff)) + QStringLiteral("B"), 3);
    numbers.nextNumber = 9;
    EXPECT_EQ(X11DesktopNumbering::decode(X11DesktopNumbering::encode(numbers)), numbers);
    EXPECT_THROW(X11DesktopNumbering::decode(R"({"desktops":[{"name":"A","number":1}]})"), Error);
}

// Desktop 2 (" 2 ") has rules, so the configuration holds 2. Far more other names than are
// remembered come and go: " 2 " keeps its number, also after a restart, and no desktop numbered
// by position gets it; a name the configuration does not hold is still forgotten.
TEST(X11DesktopNumbering, ANumberTheConfigurationHoldsIsNeverForgottenNorGivenAway)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
    QList<SetAside> setAside;
    auto numbering = numberingWith(path, {}, &setAside);
    EXPECT_EQ(numbersOf(numbering->identities(listOf({" 1 ", " 2 "}), 2)), (QList<quint64>{1, 2}));
    // The reconciler has saved managed-space:2 with Desk 2's rules.
    numbering = numberingWith(path, {2}, &setAside);
    const int others = X11DesktopNumbering::maximumRemembered + 44;
    for (int i = 0; i < others; ++i) {
        numbering->identities({QStringLiteral("other %1").arg(i)}, 1);
    }
    const struct {
        const char* name;
        QStringList names;
        quint32 count;
    } unnamed[] = {
        {"no name at index 1", {QStringLiteral("other 0")}, 2},
        {"an empty name at index 1", {QStringLiteral("other 0"), QString()}, 2},
        {"a repeated name at index 1", {QStringLiteral("twice"), QStringLiteral("twice")}, 2},
    };
    for (const auto& entry : unnamed) {
        SCOPED_TRACE(entry.name);
        EXPECT_FALSE(numbersOf(numbering->identities(entry.names, entry.count)).contains(2u));
    }
    EXPECT_EQ(numbersOf(numbering->identities(listOf({"x", " 2 "}), 2)).at(1), 2u);
    // " 1 " was not held: it was forgotten and comes back with a new number.
    EXPECT_GT(numbersOf(numbering->identities(listOf({" 1 "}), 1)).at(0), quint64(others));

    auto restarted = numberingWith(path, {2}, &setAside);
    EXPECT_EQ(numbersOf(restarted->identities(listOf({"other 5", " 2 "}), 2)).at(1), 2u);
    EXPECT_TRUE(setAside.isEmpty());
}

// Remembered "A" has 1; the configuration holds 1 and 2, the number an unnamed desktop got by its
// position. An unnamed desktop now in front of "A" finds 1 taken and must skip 2 as well.
TEST(X11DesktopNumbering, APositionNumberSkipsEveryNumberTheConfigurationHolds)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
    writeFile(path, R"({"desktops":[{"name":"A","number":1}],"nextNumber":2})");
    QList<SetAside> setAside;
    auto numbering = numberingWith(path, {1, 2}, &setAside);
    EXPECT_EQ(numbersOf(numbering->identities(listOf({"", "A"}), 2)), (QList<quint64>{3, 1}));
    EXPECT_TRUE(setAside.isEmpty());
}

// Desktops " 1 " to " 4 " have rules, so the configuration holds 1 to 4. Whatever state the
// numbers file is found in at the next start, and whatever stands where " 2 " was, each of those
// numbers goes to its own desktop or to none, at every capture and after another restart; a name
// the file still holds keeps its number.
TEST(X11DesktopNumbering, ConfiguredNumbersGoOnlyToTheirOwnDesktopsInEveryFileState)
{
    const QString uuid = QStringLiteral("0f8c5b7e-1d2a-4b3c-9e8f-a1b2c3d4e5f6");
    const struct {
        const char* name;
        QStringList names;
    } kinds[] = {
        {"an empty name", listOf({" 1 ", "", " 3 ", " 4 "})},
        {"no names past the first", listOf({" 1 "})},
        {"a repeated name", listOf({" 1 ", " 3 ", " 3 ", " 4 "})},
        {"a UUID name", {QStringLiteral(" 1 "), uuid, QStringLiteral(" 3 "), QStringLiteral(" 4 ")}},
        {"a new name", listOf({" 1 ", "two", " 3 ", " 4 "})},
    };
    const QStringList owners = listOf({" 1 ", " 2 ", " 3 ", " 4 "});
    for (const FileState& state : fileStates()) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(state.name) + ", " + kind.name);
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
            Road road(path);
            ASSERT_EQ(road.numbers(owners, 4), (QList<quint64>{1, 2, 3, 4}));
            ASSERT_EQ(road.configuredNumbers(), (QSet<quint64>{1, 2, 3, 4}));
            state.make(path, X11DesktopNumbering::decode(readFile(path)));
            QHash<QString, quint64> kept;
            try {
                kept = X11DesktopNumbering::decode(readFile(path)).numbers;
            } catch (const Error&) {
            }
            road.restart();
            QList<quint64> first;
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(testing::Message() << "capture " << round + 1);
                if (round == 2) {
                    road.restart();
                }
                const QList<quint64> numbers = road.numbers(kind.names, 4);
                ASSERT_EQ(numbers.size(), 4);
                QSet<quint64> given(numbers.cbegin(), numbers.cend());
                given.remove(0);
                // None while the file is set aside; else one each.
                EXPECT_EQ(given.size(), state.setAside ? 0 : 4);
                for (qsizetype i = 0; i < 4; ++i) {
                    const QString name = kind.names.value(i);
                    const bool unique = !name.isEmpty() && kind.names.count(name) == 1;
                    if (numbers.at(i) >= 1 && numbers.at(i) <= 4) {
                        EXPECT_TRUE(unique && name == owners.at(numbers.at(i) - 1))
                            << "desktop " << i << " (\"" << name.toStdString() << "\") got " << numbers.at(i);
                    }
                    if (unique && kept.contains(name)) {
                        EXPECT_EQ(numbers.at(i), kept.value(name)) << name.toStdString();
                    }
                }
                if (round == 0) {
                    first = numbers;
                } else {
                    EXPECT_EQ(numbers, first);
                }
            }
            // Once at the start that found it, once more at the start that found it still set aside.
            EXPECT_EQ(road.setAside.size(), state.setAside ? 2 : 0);
        }
    }
}

// A launch whose configuration cannot be loaded (a link into a folder not mounted yet, say) still
// captures the desktops now and then. Numbers given while the configuration's are unknown could
// be ones it holds for other desktops: once it loads, every state of the numbers file and every
// kind of desktop still gives a configured number only to its own desktop, and keeps giving the
// same numbers.
TEST(X11DesktopNumbering, ConfiguredNumbersStayWithTheirDesktopsAfterCapturesWithoutTheConfiguration)
{
    const QStringList kinds[] = {
        listOf({" 1 ", "", " 3 ", " 4 "}),
        listOf({" 1 "}),
        listOf({" 1 ", " 3 ", " 3 ", " 4 "}),
        listOf({" 3 ", " 4 ", "five", " 1 "}),
        {QStringLiteral("0f8c5b7e-1d2a-4b3c-9e8f-a1b2c3d4e5f6"), QStringLiteral(" 4 "), QStringLiteral("")},
    };
    const QStringList owners = listOf({" 1 ", " 2 ", " 3 ", " 4 "});
    for (const FileState& state : fileStates()) {
        for (const QStringList& names : kinds) {
            SCOPED_TRACE(std::string(state.name) + ", " + names.join(QLatin1Char('|')).toStdString());
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
            Road road(path);
            ASSERT_EQ(road.numbers(owners, 4), (QList<quint64>{1, 2, 3, 4}));
            state.make(path, X11DesktopNumbering::decode(readFile(path)));
            road.configurationLoads = false;
            road.restart();
            for (int capture = 0; capture < 3; ++capture) {
                // The last is the refresh that finds the configuration readable again, after its capture.
                road.loadsAfterTheCapture = capture == 2;
                EXPECT_EQ(road.numbers(names, 4).size(), 4);
            }
            road.configurationLoads = true;
            road.loadsAfterTheCapture = false;
            std::optional<QList<quint64>> first;
            for (int capture = 0; capture < 4; ++capture) {
                SCOPED_TRACE(testing::Message() << "capture " << capture + 1 << " with the configuration");
                if (capture == 2) {
                    road.restart();
                }
                const QList<quint64> numbers = road.numbers(names, 4);
                ASSERT_EQ(numbers.size(), 4);
                for (qsizetype i = 0; i < 4; ++i) {
                    const QString name = names.value(i);
                    if (numbers.at(i) >= 1 && numbers.at(i) <= 4) {
                        EXPECT_TRUE(names.count(name) == 1 && name == owners.at(numbers.at(i) - 1))
                            << "desktop " << i << " (\"" << name.toStdString() << "\") got " << numbers.at(i);
                    }
                }
                if (first) {
                    EXPECT_EQ(numbers, *first);
                }
                first = numbers;
            }
        }
    }
}

namespace {

// What can happen to the numbers file while Varnulo runs.
struct RunningChange {
    const char* name;
    std::function<void(const QString& path, const QString& elsewhere)> make;
    int writeError = 0;       // every write fails so from then on
    bool setAside = false;    // it is found unusable and set aside
    bool linked = false;      // the path is a link that must stay one
    // With nothing at the path and nothing written, a start could only number afresh: that one is
    // not restarted before the file can be written again.
    bool startsWhileUnwritable = true;
};

std::vector<RunningChange> runningChanges()
{
    const auto rewriteInPlace = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)); // same inode, through a link too
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    return {
        {"edited in place", [=](const QString& path, const QString&) {
             auto numbers = X11DesktopNumbering::decode(readFile(path));
             numbers.numbers.insert(QStringLiteral("hand"), 40);
             numbers.nextNumber = std::max<quint64>(numbers.nextNumber, 41);
             rewriteInPlace(path, X11DesktopNumbering::encode(numbers));
         }},
        {"replaced by rename with an older copy", [](const QString& path, const QString& elsewhere) {
             X11DesktopNumbering::Numbers older;
             older.numbers = {{QStringLiteral(" 1 "), 1}, {QStringLiteral(" 2 "), 2}};
             older.nextNumber = 3;
             writeFile(elsewhere + QStringLiteral("/older"), X11DesktopNumbering::encode(older));
             ASSERT_EQ(::rename(QFile::encodeName(elsewhere + QStringLiteral("/older")).constData(),
                                QFile::encodeName(path).constData()), 0);
         }},
        {"deleted", [](const QString& path, const QString&) { ASSERT_TRUE(QFile::remove(path)); }},
        {"damaged in place", [=](const QString& path, const QString&) {
             rewriteInPlace(path, "{garbage");
             asWrittenEarlier(path);
         }, 0, true},
        {"made a link to a copy kept elsewhere", [](const QString& path, const QString& elsewhere) {
             ASSERT_TRUE(QFile::rename(path, elsewhere + QStringLiteral("/DesktopNumbers.json")));
             ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/DesktopNumbers.json"), path));
         }, 0, false, true},
        {"made read-only", [](const QString&, const QString&) {}, EROFS},
        {"on a full disk", [](const QString&, const QString&) {}, ENOSPC},
        {"deleted on a read-only disk", [](const QString& path, const QString&) { ASSERT_TRUE(QFile::remove(path)); }, EROFS,
         false, false, false},
    };
}

// The desktops' names after a trigger: " 1 " to " 4 " stay where they are unless renamed.
struct Trigger {
    const char* name;
    QStringList names;
    bool import = false;
};

} // namespace

// Desktops " 1 " to " 4 " hold 1 to 4 and have rules. Whatever happens to the numbers file while
// Varnulo runs, and whatever comes next (a switch, a new desktop, a rename, an import, a restart):
// every desktop that had a number keeps it at every capture and after the next start; the user's
// own text is used or set aside, never written over unread; a link stays a link; a number handed
// out is one the file holds, so no configured desktop stands for a number a later start would not
// give again; and once the file can be written, a new desktop gets its number and keeps it.
TEST(X11DesktopNumbering, NumbersHoldWhateverHappensToTheFileWhileRunning)
{
    const QStringList owners = listOf({" 1 ", " 2 ", " 3 ", " 4 "});
    const Trigger triggers[] = {
        {"a switch", owners},
        {"a new desktop", listOf({" 1 ", " 2 ", " 3 ", " 4 ", "five"})},
        {"a rename", listOf({" 1 ", " 2 ", "three", " 4 "})},
        {"an import and a new desktop", listOf({" 1 ", " 2 ", " 3 ", " 4 ", "five"}), true},
        {"a desktop without a name", listOf({" 1 ", " 2 ", " 3 ", " 4 ", ""})},
        {"the hand-edited name", listOf({" 1 ", " 2 ", " 3 ", " 4 ", "hand"})},
    };
    for (const RunningChange& change : runningChanges()) {
        for (const Trigger& trigger : triggers) {
            SCOPED_TRACE(std::string(change.name) + ", then " + trigger.name);
            QTemporaryDir folder;
            QTemporaryDir elsewhere;
            ASSERT_TRUE(folder.isValid() && elsewhere.isValid());
            const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
            Road road(path);
            ASSERT_EQ(road.numbers(owners, 4), (QList<quint64>{1, 2, 3, 4}));
            const QSet<quint64> configuredBefore = road.configuredNumbers();

            change.make(path, elsewhere.path());
            const QByteArray userText = readFile(path);
            road.writeError = change.writeError;
            if (trigger.import) {
                road.importDesktop(20);
            }
            const auto count = static_cast<quint32>(trigger.names.size());
            // Every number a capture gives must be one the file holds, and stay the same after a start.
            QHash<QString, quint64> given;
            const auto check = [&](const char* when) {
                SCOPED_TRACE(when);
                const QList<quint64> numbers = road.numbers(trigger.names, count);
                ASSERT_EQ(numbers.size(), trigger.names.size());
                for (qsizetype i = 0; i < numbers.size(); ++i) {
                    const QString& name = trigger.names.at(i);
                    const qsizetype owner = owners.indexOf(name);
                    if (owner >= 0) {
                        EXPECT_EQ(numbers.at(i), quint64(owner + 1)) << name.toStdString() << " lost its number";
                    }
                    if (numbers.at(i) != 0) {
                        const QString key = name.isEmpty() ? QStringLiteral("#%1").arg(i) : name;
                        if (given.contains(key)) {
                            EXPECT_EQ(numbers.at(i), given.value(key)) << key.toStdString() << " changed its number";
                        }
                        given.insert(key, numbers.at(i));
                    }
                }
                // The file read through any link: what a start would read.
                X11DesktopNumbering::Numbers onDisk;
                const QByteArray bytes = readFile(QFileInfo(path).canonicalFilePath().isEmpty() ? path : QFileInfo(path).canonicalFilePath());
                if (!bytes.isEmpty()) {
                    ASSERT_NO_THROW(onDisk = X11DesktopNumbering::decode(bytes)) << bytes.constData();
                }
                QSet<quint64> stored(configuredBefore);
                for (const quint64 number : onDisk.numbers) {
                    stored.insert(number);
                }
                for (const quint64 number : onDisk.positions) {
                    stored.insert(number);
                }
                stored.insert(20); // the import's own
                for (const DesktopConfiguration& desktop : road.configuration.desktops) {
                    const QString space = desktop.spaceUUID ? desktop.spaceUUID->rawValue : QString();
                    if (space.startsWith(QStringLiteral("managed-space:"))) {
                        const quint64 number = space.mid(14).toULongLong();
                        EXPECT_TRUE(stored.contains(number)) << "the configuration holds " << space.toStdString()
                                                             << ", which no file keeps";
                    }
                }
                if (change.linked) {
                    EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link was replaced";
                }
                if (change.name == std::string("edited in place")) {
                    EXPECT_EQ(onDisk.numbers.value(QStringLiteral("hand")), 40u) << "the hand edit was written over";
                }
            };
            check("the first capture after the change");
            check("a second capture");
            if (change.writeError != 0) {
                // Told once, not at every capture; the file stays as the user left it.
                EXPECT_LE(road.saveFailures.size(), 1);
                EXPECT_EQ(readFile(path), userText);
                if (change.startsWhileUnwritable) {
                    road.restart();
                    check("a start while it still cannot be written");
                }
                road.writeError = 0;
                check("the first capture once it can be written");
            }
            if (change.name == std::string("edited in place") && trigger.names.contains(QStringLiteral("hand"))) {
                EXPECT_EQ(given.value(QStringLiteral("hand")), 40u) << "the hand edit was not used";
            }
            road.restart();
            check("the next start");
            // Every desktop has a number now, and each is the one it had.
            for (const QString& name : trigger.names) {
                const QString key = name.isEmpty() ? QStringLiteral("#%1").arg(trigger.names.indexOf(name)) : name;
                EXPECT_NE(given.value(key), 0u) << key.toStdString() << " never got a number";
            }
            EXPECT_EQ(road.setAside.size(), change.setAside ? 1 : 0);
        }
    }
}

// A capture's numbers become the configuration's at once; if the next capture of the same
// desktops numbered them afresh, the configuration would grow by every unnamed desktop at every
// switch. Whatever state the numbers file was found in, unchanged desktops keep their numbers over
// switches and a restart, and the configuration keeps its size.
TEST(X11DesktopNumbering, UnchangedDesktopsKeepTheirNumbersSoTheConfigurationDoesNotGrow)
{
    const QStringList desktopSets[] = {listOf({"", "", "x", "x"}), listOf({" 1 ", "", "x", "x"})};
    for (const FileState& state : fileStates()) {
        for (const QStringList& names : desktopSets) {
            SCOPED_TRACE(std::string(state.name) + ", " + names.join(QLatin1Char('|')).toStdString());
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
            Road road(path);
            // An earlier run numbered " 1 " to " 4 "; their rules stay in the configuration.
            ASSERT_EQ(road.numbers(listOf({" 1 ", " 2 ", " 3 ", " 4 "}), 4), (QList<quint64>{1, 2, 3, 4}));
            state.make(path, X11DesktopNumbering::decode(readFile(path)));
            road.restart();
            const QList<quint64> first = road.numbers(names, 4);
            const qsizetype size = road.configuration.desktops.size();
            for (int capture = 2; capture <= 6; ++capture) {
                SCOPED_TRACE(testing::Message() << "capture " << capture);
                if (capture == 5) {
                    road.restart();
                }
                EXPECT_EQ(road.numbers(names, 4), first);
                EXPECT_EQ(road.configuration.desktops.size(), size);
            }
            for (qsizetype i = 1; i < 4; ++i) {
                EXPECT_FALSE(first.at(i) >= 1 && first.at(i) <= 4) << "desktop " << i << " took " << first.at(i);
            }
        }
    }
}

// The file holds numbers from 1 to 2^64-1 (nextNumber) exactly: around 2^53, where a double
// stops counting by one, and around 2^63, where a signed integer ends.
TEST(X11DesktopNumbering, EveryNumberUpToTheBoundIsWrittenAndReadExactly)
{
    X11DesktopNumbering::Numbers wide;
    const QList<std::pair<const char*, quint64>> named = {
        {"A", 1}, {"B", 9007199254740991ULL}, {"C", 9007199254740992ULL}, {"D", 9007199254740993ULL},
        {"E", 9223372036854775807ULL}, {"F", 9223372036854775808ULL}, {"G", largest - 1}};
    for (const auto& [name, number] : named) {
        wide.numbers.insert(QString::fromLatin1(name), number);
    }
    wide.positions = {{0, 9007199254740995ULL}, {1, 9223372036854775809ULL}, {X11DesktopNumbering::maximumPositions - 1, 5}};
    wide.nextNumber = largest;
    X11DesktopNumbering::Numbers justAbove53;
    justAbove53.numbers.insert(QStringLiteral("A"), 9007199254740993ULL);
    justAbove53.nextNumber = 9007199254740994ULL;
    X11DesktopNumbering::Numbers onlyTheBound;
    onlyTheBound.nextNumber = largest;
    for (const auto& numbers : {wide, justAbove53, onlyTheBound}) {
        SCOPED_TRACE(X11DesktopNumbering::encode(numbers).toStdString());
        EXPECT_EQ(X11DesktopNumbering::decode(X11DesktopNumbering::encode(numbers)), numbers);
    }

    // What the numbering reads it hands on unchanged, through the window server's payload too.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
    writeFile(path, X11DesktopNumbering::encode(wide));
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read only" : "owner");
        X11DesktopNumbering numbering(path);
        numbering.setReadOnly(readOnly);
        X11DesktopState state;
        state.desktopNames = listOf({"", "", "G", "D", "F"});
        state.numberOfDesktops = 5;
        PlistHolder payload(X11SpacesClient::payloadFor(state, QStringLiteral("D"), numbering));
        QList<quint64> numbers;
        for (const auto& space : SkyLightPayloadReader::readDisplays(static_cast<plist_t>(payload.get())).value(0).spaces) {
            numbers.append(space.managedSpaceID.value_or(ManagedSpaceID{0}).rawValue);
        }
        EXPECT_EQ(numbers, (QList<quint64>{9007199254740995ULL, 9223372036854775809ULL, largest - 1,
                                          9007199254740993ULL, 9223372036854775808ULL}));
        EXPECT_EQ(X11DesktopNumbering::decode(readFile(path)), wide);
    }
}

// The decoder takes back exactly what the writer writes, in any layout, and refuses the rest
// with a reason that names what is wrong.
TEST(X11DesktopNumbering, TheDecoderRefusesWhatTheWriterWouldNotWrite)
{
    struct Taken {
        QByteArray text;
        std::optional<quint64> numberOfA;
        quint64 nextNumber;
    };
    const Taken taken[] = {
        {R"({"desktops":[],"nextNumber":18446744073709551615})", std::nullopt, largest},
        {R"({"desktops":[{"name":"A","number":9007199254740993}],"nextNumber":9007199254740994})", 9007199254740993ULL,
         9007199254740994ULL},
        {R"({"desktops":[{"name":"A","number":9007199254740993.0}],"nextNumber":1e16})", 9007199254740993ULL,
         10000000000000000ULL},
        {R"({"desktops":[{"number":2,"name":"A","later":[1.5]}],"nextNumber":3,"unknown":{"x":-1}})", 2, 3},
        {R"({"desktops":[{"name":"A","number":5}],"nextNumber":6,"positions":[]})", 5, 6},
    };
    for (const Taken& entry : taken) {
        SCOPED_TRACE(entry.text.toStdString());
        const auto numbers = X11DesktopNumbering::decode(entry.text);
        EXPECT_EQ(numbers.nextNumber, entry.nextNumber);
        EXPECT_EQ(numbers.numbers.contains(QStringLiteral("A")) ? std::optional(numbers.numbers.value(QStringLiteral("A")))
                                                               : std::nullopt,
                  entry.numberOfA);
    }

    struct Refused {
        QByteArray text;
        const char* reason;
    };
    const Refused refused[] = {
        {R"({"desktops":[{"name":"A","number":3}],"nextNumber":3})", "not below \"nextNumber\" 3"},
        {R"({"desktops":[{"name":"A","number":4}],"nextNumber":3})", "not below \"nextNumber\" 3"},
        {R"({"desktops":[],"nextNumber":18446744073709551616})", "\"nextNumber\" is not a whole number from 1 to 18446744073709551615"},
        {R"({"desktops":[],"nextNumber":0})", "\"nextNumber\" is not a whole number"},
        {R"({"desktops":[],"nextNumber":2.5})", "\"nextNumber\" is not a whole number"},
        {R"({"desktops":[],"nextNumber":"2"})", "\"nextNumber\" is not a whole number"},
        {R"({"desktops":[]})", "\"nextNumber\" is not a whole number"},
        {R"({"desktops":[{"name":"A","number":9007199254740993.5}],"nextNumber":18446744073709551615})",
         "Desktop entry 1's number is not a whole number"},
        {R"({"desktops":[{"name":"A","number":-1}],"nextNumber":3})", "Desktop entry 1's number is not a whole number"},
        {R"({"desktops":[{"name":"A","number":0}],"nextNumber":3})", "Desktop entry 1's number is not a whole number"},
        {R"({"desktops":[{"name":"A","number":1e300}],"nextNumber":3})", "Desktop entry 1's number is not a whole number"},
        {R"({"desktops":[{"name":"A"}],"nextNumber":3})", "Desktop entry 1's number is not a whole number"},
        {R"({"desktops":[{"name":"","number":1}],"nextNumber":3})", "Desktop entry 1 has no name"},
        {R"({"desktops":[{"name":"A","number":1},{"name":"A","number":2}],"nextNumber":3})", "Desktop entry 2 repeats"},
        {R"({"desktops":[{"name":"A","number":1},{"name":"B","number":1}],"nextNumber":3})", "Desktop entry 2 repeats"},
        {R"({"desktops":{},"nextNumber":3})", "\"desktops\" list"},
        {R"([1])", "\"desktops\" list"},
        {R"({"desktops":[],"nextNumber":3,"positions":{}})", "\"positions\" is not a list"},
        {R"({"desktops":[],"nextNumber":3,"positions":[{"position":0,"number":1}]})", "Position entry 1's position"},
        {R"({"desktops":[],"nextNumber":3,"positions":[{"position":257,"number":1}]})", "Position entry 1's position"},
        {R"({"desktops":[],"nextNumber":3,"positions":[{"position":1,"number":3}]})", "not below \"nextNumber\" 3"},
        {R"({"desktops":[],"nextNumber":3,"positions":[{"position":1,"number":1.5}]})", "Position entry 1's number"},
        {R"({"desktops":[],"nextNumber":4,"positions":[{"position":1,"number":1},{"position":1,"number":2}]})",
         "Position entry 2 repeats"},
        {R"({"desktops":[{"name":"A","number":1}],"nextNumber":4,"positions":[{"position":1,"number":1}]})",
         "Position entry 1 repeats"},
    };
    for (const Refused& entry : refused) {
        SCOPED_TRACE(entry.text.toStdString());
        try {
            X11DesktopNumbering::decode(entry.text);
            ADD_FAILURE() << "taken";
        } catch (const Error& error) {
            EXPECT_TRUE(error.description().contains(QString::fromUtf8(entry.reason))) << error.description().toStdString();
        }
    }
}

// A configuration may hold any managed-space number up to 2^64-1 (an import, a hand edit). A new
// name then gets the number above it, which the file keeps exactly, so the next start reads the
// file and every desktop keeps its number. Where no number with a successor is left, the new name
// is refused a number of its own, said once, and numbered by its position, clear of every held
// number.
TEST(X11DesktopNumbering, ANewNameGetsTheNumberAboveTheLargestHeldOrIsRefusedOne)
{
    for (const quint64 held : {9007199254740991ULL, 9223372036854775806ULL, 9223372036854775807ULL, largest - 3,
                               largest - 2, largest - 1, largest}) {
        SCOPED_TRACE(held);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
        Road road(path);
        ASSERT_EQ(road.numbers(listOf({" 1 "}), 1), QList<quint64>{1});
        road.importDesktop(held);
        const QList<quint64> numbers = road.numbers(listOf({" 1 ", "new"}), 2);
        // A name's number needs a successor for "nextNumber", so 2^64-2 is the last one given.
        const bool refused = held >= largest - 1;
        ASSERT_EQ(numbers.size(), 2);
        EXPECT_EQ(numbers.at(0), 1u);
        if (refused) {
            EXPECT_EQ(numbers.at(1), 2u);
            ASSERT_EQ(road.noNumberLeft.size(), 1);
            EXPECT_TRUE(road.noNumberLeft.at(0).contains(QString::number(held))) << road.noNumberLeft.at(0).toStdString();
        } else {
            EXPECT_EQ(numbers.at(1), held + 1);
            EXPECT_TRUE(road.noNumberLeft.isEmpty());
            EXPECT_EQ(X11DesktopNumbering::decode(readFile(path)).nextNumber, held + 2);
        }
        EXPECT_TRUE(road.configuredNumbers().contains(numbers.at(1)));
        road.restart();
        EXPECT_EQ(road.numbers(listOf({" 1 ", "new"}), 2), numbers);
        const QList<quint64> swapped = road.numbers(listOf({"new", " 1 "}), 2);
        ASSERT_EQ(swapped.size(), 2);
        EXPECT_EQ(swapped.at(1), 1u);
        if (refused) {
            // Numbered by its new position, it is no longer the desktop whose position had 2.
            EXPECT_FALSE(swapped.at(0) == 1 || swapped.at(0) == 2 || swapped.at(0) == held) << swapped.at(0);
        } else {
            EXPECT_EQ(swapped.at(0), held + 1);
        }
        EXPECT_TRUE(road.setAside.isEmpty()) << road.setAside.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(road.noNumberLeft.size(), refused ? 1 : 0);
    }
}

// The same as an invariant over random histories, on the application's whole road from desktop
// names to the configuration: desktops named from a pool larger than what is remembered, unnamed,
// sharing a name or named with a UUID come and go, are renamed, added and removed; captures fail;
// the user removes desktops from the configuration or imports numbers near the bound; the
// application restarts, and the numbers file is found valid, missing, empty, damaged, not a
// regular file, written by an earlier build that lost names, or holding numbers at the bound.
// A plain model (who each number was given to, and the numbers file as read back after every
// capture) checks every step: a number the configuration holds goes only to its own desktop; a
// name or position the file holds keeps its number, so unchanged desktops keep theirs and the
// configuration does not grow; a new name gets a number above every held one and a new position
// the lowest free one; no two desktops share a number; both files read back what was written.
// The file also changes while running (deleted, made a link, put back after it was set aside) and
// writes fail for stretches (a read-only or full disk): no number is handed out that the file does
// not hold, none while it is set aside, and a link stays a link.
TEST(X11DesktopNumbering, ConfiguredNumbersHoldOverRandomHistories)
{
    const std::uint32_t seed = varnulo::test::testSeed();
    SCOPED_TRACE(varnulo::test::seedTrace(seed));
    std::mt19937 random(seed);
    const auto below = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
    Road road(path);
    const std::vector<FileState> states = fileStates();
    const int poolSize = X11DesktopNumbering::maximumRemembered * 3 / 2;
    const QString uuids[] = {QStringLiteral("0f8c5b7e-1d2a-4b3c-9e8f-a1b2c3d4e5f6"),
                             QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")};
    const auto randomName = [&]() -> QString {
        const int pick = below(20);
        if (pick == 0) {
            return {};
        }
        if (pick == 1) {
            const QString uuid = uuids[below(2)];
            return below(2) ? uuid.toLower() : uuid.toUpper();
        }
        return QStringLiteral("desk %1").arg(below(poolSize));
    };

    // To whom each number was last given: a name's key, or a position (from 0) for a desktop
    // numbered by its position.
    struct Owner {
        std::optional<QString> name;
        quint32 position = 0;
        bool operator==(const Owner&) const = default;
    };
    QHash<quint64, Owner> givenTo;
    X11DesktopNumbering::Numbers file; // as read back after the last capture; empty while there is none
    QByteArray fileBytes;
    QStringList names;
    quint32 count = 0;
    std::optional<QList<quint64>> unchangedNumbers; // the last capture's, while nothing has changed since
    int expectedSetAside = 0;
    bool setAsidePending = false;
    // No number is handed out: the file was unusable at the start, or is still set aside.
    bool unusable = false;
    QByteArray lastGood; // the last file read back whole, to put back
    bool linked = false;
    // Deleted before the first look of a start, the file is simply missing at that start.
    bool capturedSinceStart = false;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // What a start finds: an unusable file is set aside and reported, as is a copy set aside
    // earlier that was never put back when nothing is at the path.
    const auto started = [&] {
        road.restart();
        capturedSinceStart = false;
        struct stat status {};
        const bool present = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
        linked = present && S_ISLNK(status.st_mode);
        const QFileInfo info(path);
        const bool waiting = !QDir(info.absolutePath())
                                  .entryList({info.fileName() + QStringLiteral(".unreadable-*")},
                                             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                                  .isEmpty();
        file = {};
        fileBytes = readFile(path);
        unusable = present || waiting;
        try {
            if (present) {
                file = X11DesktopNumbering::decode(fileBytes);
                unusable = false;
            }
        } catch (const Error&) {
        }
        setAsidePending = unusable;
    };

    // A first stretch without file events or imports lets more names be seen than are remembered.
    const int firstFileEvent = 450;
    QStringList recent; // the last events, for a failure's message
    for (int step = 0; step < 1000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step << " after " << recent.join(QStringLiteral(", ")).toStdString());
        const int action = below(100);
        const auto note = [&](const QString& event) {
            recent.append(QStringLiteral("%1 at %2").arg(event).arg(step));
            if (recent.size() > 6) {
                recent.removeFirst();
            }
        };
        if (action < 3) {
            note(QStringLiteral("restart"));
            started();
            if (fileBytes.isEmpty()) {
                // Deleted and not captured since: the start numbers afresh.
                unchangedNumbers.reset();
            }
            continue;
        }
        if (action >= 14 && action < 18 && step >= firstFileEvent) {
            // Changes while running.
            const int change = below(4);
            struct stat status {};
            const bool present = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
            if (change == 0 && unusable && !lastGood.isEmpty() && !present) {
                note(QStringLiteral("put back"));
                writeFile(path, lastGood);
                file = X11DesktopNumbering::decode(lastGood);
                fileBytes = lastGood;
                unusable = false;
                // A start not captured since finds it in place: nothing to report.
                setAsidePending = false;
            } else if (change == 1 && !unusable && present && road.writeError == 0 && capturedSinceStart) {
                note(QStringLiteral("deleted"));
                ASSERT_TRUE(QFile::remove(path));
                linked = false;
            } else if (change == 2 && !unusable && present && !linked) {
                note(QStringLiteral("made a link"));
                const QString kept = elsewhere.filePath(QStringLiteral("numbers-%1").arg(step));
                ASSERT_TRUE(QFile::rename(path, kept));
                ASSERT_TRUE(QFile::link(kept, path));
                linked = true;
            } else if (change == 3 && present) {
                // Writes fail for a while: a read-only disk, a full one.
                road.writeError = road.writeError != 0 ? 0 : (below(2) ? EROFS : ENOSPC);
                note(road.writeError != 0 ? QStringLiteral("writes fail") : QStringLiteral("writes work"));
            }
            unchangedNumbers.reset();
            continue;
        }
        if (action < 6 && step >= firstFileEvent) {
            // Near the bound every new name is soon refused a number until the file is lost: rarer.
            const FileState* picked = &states.at(below(static_cast<int>(states.size())));
            if (picked == &states.back() && below(3) != 0) {
                picked = &states.at(below(static_cast<int>(states.size()) - 1));
            }
            const FileState& state = *picked;
            note(QStringLiteral("restart with the file ") + QString::fromLatin1(state.name));
            state.make(path, file);
            started();
            unchangedNumbers.reset();
            continue;
        }
        if (action >= 6 && action < 9) {
            auto& desktops = road.configuration.desktops;
            QList<qsizetype> imported;
            for (qsizetype i = 0; i < desktops.size(); ++i) {
                if (desktops.at(i).name == QLatin1String("Imported")) {
                    imported.append(i);
                }
            }
            note(QStringLiteral("configuration change"));
            if (below(15) == 0 && step >= firstFileEvent) {
                road.importDesktop(largest - static_cast<quint64>(below(3)));
            } else if (!imported.isEmpty() && below(2) == 0) {
                desktops.removeAt(imported.at(below(static_cast<int>(imported.size()))));
            } else {
                for (int removed = below(40); removed > 0 && !desktops.isEmpty(); --removed) {
                    desktops.removeAt(below(static_cast<int>(desktops.size())));
                }
            }
            unchangedNumbers.reset();
            continue;
        }
        if (action >= 12 && action < 14 && count > 0) {
            // The configuration cannot be loaded for a while (a link into a folder not there yet),
            // from a start on: captures remember nothing, and the refresh that finds it readable
            // again reconciles a capture made without its numbers.
            road.configurationLoads = false;
            note(QStringLiteral("restart without the configuration"));
            started();
            for (int capture = 1 + below(3); capture > 0; --capture) {
                road.loadsAfterTheCapture = capture == 1;
                const QList<quint64> numbers = road.numbers(names, count);
                capturedSinceStart = true;
                QSet<quint64> distinct(numbers.cbegin(), numbers.cend());
                distinct.remove(0);
                ASSERT_EQ(distinct.size(), numbers.size() - numbers.count(0)) << "two desktops share a number";
                ASSERT_TRUE(!unusable || numbers.count(0) == numbers.size()) << "a number was given while the file is set aside";
                if (setAsidePending) {
                    ++expectedSetAside;
                    setAsidePending = false;
                    fileBytes.clear();
                }
                ASSERT_EQ(road.setAside.size(), expectedSetAside);
                ASSERT_EQ(readFile(path), fileBytes) << "a capture without the configuration's numbers changed the file";
            }
            road.configurationLoads = true;
            road.loadsAfterTheCapture = false;
            unchangedNumbers.reset();
            continue;
        }
        if (action >= 9 && action < 12) {
            // More desktops than a capture takes: it fails and changes nothing.
            const quint32 tooMany = X11SpacesClient::maximumDesktops + 1 + static_cast<quint32>(below(4));
            ASSERT_FALSE(road.capture(names, tooMany).has_value());
            continue;
        }
        if (action < 45 && count > 0) {
            // The same desktops again.
        } else if (action < 55 && count > 0) {
            const int at = below(static_cast<int>(count));
            while (names.size() <= at) {
                names.append(QString());
            }
            names[at] = randomName();
            unchangedNumbers.reset();
        } else if (action < 65 && count > 0) {
            const int at = below(static_cast<int>(count) + 1);
            if (below(2) == 0 && count > 1) {
                if (at < names.size()) {
                    names.removeAt(at);
                }
                --count;
            } else if (count < 8) {
                if (at <= names.size()) {
                    names.insert(at, randomName());
                }
                ++count;
            }
            unchangedNumbers.reset();
        } else {
            count = static_cast<quint32>(1 + below(8));
            names.clear();
            for (quint32 i = 0; i < count; ++i) {
                const bool repeat = below(10) == 0 && !names.isEmpty();
                names.append(repeat ? names.at(below(static_cast<int>(names.size()))) : randomName());
            }
            // Now and then fewer names than desktops.
            if (below(10) == 0) {
                names = names.mid(0, below(static_cast<int>(count)));
            }
            unchangedNumbers.reset();
        }

        const QSet<quint64> configured = road.configuredNumbers();
        const qsizetype configurationSize = road.configuration.desktops.size();
        const QList<quint64> numbers = road.numbers(names, count);
        capturedSinceStart = true;
        ASSERT_EQ(numbers.size(), static_cast<qsizetype>(count));
        QSet<quint64> distinct(numbers.cbegin(), numbers.cend());
        distinct.remove(0);
        ASSERT_EQ(distinct.size(), numbers.size() - numbers.count(0)) << "two desktops share a number";
        if (linked) {
            ASSERT_TRUE(QFileInfo(path).isSymLink()) << "the link was replaced by a file";
        }
        if (unusable) {
            expectedSetAside += setAsidePending ? 1 : 0;
            setAsidePending = false;
            ASSERT_EQ(road.setAside.size(), expectedSetAside);
            ASSERT_EQ(numbers.count(0), numbers.size()) << "a number was given while the file is set aside";
            ASSERT_EQ(readFile(path), QByteArray()) << "something was written in the place of the file set aside";
            // Only a desktop named with a UUID is known without the file.
            ASSERT_EQ(road.configuredNumbers(), configured) << "the configuration holds a number given while the file is set aside";
            continue;
        }
        X11DesktopNumbering::Numbers after = file;
        const QByteArray bytes = readFile(path);
        if (bytes != fileBytes) {
            try {
                after = X11DesktopNumbering::decode(bytes);
            } catch (const Error& error) {
                FAIL() << "the numbers file does not read back: " << error.description().toStdString();
            }
        }
        expectedSetAside += setAsidePending ? 1 : 0;
        setAsidePending = false;
        ASSERT_EQ(road.setAside.size(), expectedSetAside) << road.setAside.value(road.setAside.size() - 1).toStdString();

        QList<std::optional<QString>> keys;
        QHash<QString, int> occurrences;
        for (quint32 i = 0; i < count; ++i) {
            keys.append(X11DesktopNumbering::nameKey(names.value(static_cast<qsizetype>(i))));
            if (keys.last()) {
                ++occurrences[*keys.last()];
            }
        }
        QSet<quint64> heldBefore(configured);
        for (auto it = file.numbers.cbegin(); it != file.numbers.cend(); ++it) {
            heldBefore.insert(it.value());
        }
        for (auto it = file.positions.cbegin(); it != file.positions.cend(); ++it) {
            heldBefore.insert(it.value());
        }
        quint64 largestConfigured = 0;
        for (const quint64 number : configured) {
            largestConfigured = std::max(largestConfigured, number);
        }
        // Who got each number now, as the file tells: a name it holds with that number, else the
        // desktop's position.
        QList<Owner> owners;
        QSet<quint64> usedByNames;
        for (quint32 i = 0; i < count; ++i) {
            const auto& key = keys.at(i);
            const quint64 number = numbers.at(i);
            const bool unique = key && occurrences.value(*key) == 1;
            if (number == 0) {
                // Only a number the file would not hold is kept back.
                ASSERT_NE(road.writeError, 0) << "desktop " << i << " got no number";
                ASSERT_TRUE(unique ? !file.numbers.contains(*key) : !file.positions.contains(i)) << "desktop " << i;
                ASSERT_EQ(bytes, fileBytes) << "the file changed though writes fail";
                owners.append(Owner{std::nullopt, X11DesktopNumbering::maximumPositions + i});
                continue;
            }
            if (unique && after.numbers.value(*key) == number) {
                owners.append(Owner{key, 0});
                usedByNames.insert(number);
            } else {
                ASSERT_EQ(after.positions.value(i), number) << "desktop " << i << "'s number is in the file under no owner";
                ASSERT_TRUE(!unique || !road.noNumberLeft.isEmpty())
                    << "the single name \"" << key->toStdString() << "\" was numbered by position unreported";
                owners.append(Owner{std::nullopt, i});
            }
        }
        for (quint32 i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << "desktop " << i << " \"" << names.value(i).toStdString() << "\"");
            const quint64 number = numbers.at(i);
            const Owner& owner = owners.at(i);
            if (number == 0) {
                continue;
            }
            if (configured.contains(number)) {
                EXPECT_TRUE(givenTo.contains(number) && givenTo.value(number) == owner)
                    << "got " << number << ", which the configuration holds for another desktop";
            }
            if (owner.name && file.numbers.contains(*owner.name)) {
                EXPECT_EQ(number, file.numbers.value(*owner.name)) << "a remembered name changed its number";
            } else if (owner.name) {
                EXPECT_FALSE(heldBefore.contains(number)) << "a new name got a held number, " << number;
                EXPECT_GE(number, file.nextNumber) << "a new name got a number below the file's next";
                EXPECT_GT(number, largestConfigured) << "a new name got a number below a configured one";
            } else if (file.positions.contains(i)) {
                EXPECT_EQ(number, file.positions.value(i)) << "a remembered position changed its number";
            } else {
                // One more than the index if free, else the lowest free number.
                QSet<quint64> used(usedByNames);
                for (quint32 j = 0; j < i; ++j) {
                    if (!owners.at(j).name && numbers.at(j) != 0) {
                        used.insert(numbers.at(j));
                    }
                }
                const auto isFree = [&](quint64 candidate) {
                    return !used.contains(candidate) && !heldBefore.contains(candidate);
                };
                quint64 expected = quint64(i) + 1;
                if (!isFree(expected)) {
                    for (expected = 1; !isFree(expected); ++expected) {
                    }
                }
                EXPECT_EQ(number, expected) << "a new position's number";
            }
        }
        // A name whose number the configuration holds is never forgotten, nor is one shown now.
        for (auto it = file.numbers.cbegin(); it != file.numbers.cend(); ++it) {
            if (configured.contains(it.value()) || occurrences.contains(it.key())) {
                EXPECT_EQ(after.numbers.value(it.key()), it.value()) << it.key().toStdString() << " was forgotten";
            }
        }
        if (unchangedNumbers) {
            EXPECT_EQ(numbers, *unchangedNumbers) << "unchanged desktops got new numbers";
            EXPECT_EQ(road.configuration.desktops.size(), configurationSize) << "the configuration grew";
        }
        if (HasFailure()) {
            return;
        }
        for (quint32 i = 0; i < count; ++i) {
            if (numbers.at(i) != 0) {
                givenTo.insert(numbers.at(i), owners.at(i));
            }
        }
        file = after;
        fileBytes = bytes;
        if (!bytes.isEmpty()) {
            lastGood = bytes;
        }
        // Kept back while writes fail, so given later: the same desktops may get new numbers then.
        unchangedNumbers = numbers.contains(0) ? std::nullopt : std::optional(numbers);
    }
}

// Another program writes the numbers file in two steps (in place: cut to nothing, then the text;
// by rename; the file a link leads to, in place) and a capture comes in between: a switch's (or
// the settings window's: the same capture), one that numbers a new desktop and so saves, a start's.
// No capture waits. Meanwhile the numbers read before hold (none at a start), nothing is written
// over the file and nothing is set aside; once whole, what the user wrote is used. A file that
// stays damaged once it has settled is set aside as always.
TEST(X11DesktopNumbering, AFileCaughtWhileAnotherProgramWritesItIsReadOnceWhole)
{
    enum class Way { inPlace, byRename, linkTarget, neverFinished };
    enum class Moment { aSwitch, aNewDesktop, start };
    X11DesktopNumbering::Numbers users;
    users.numbers = {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}, {QStringLiteral("hand"), 40}};
    users.nextNumber = 41;
    const QByteArray userText = X11DesktopNumbering::encode(users);

    for (const Way way : {Way::inPlace, Way::byRename, Way::linkTarget, Way::neverFinished}) {
        for (const Moment moment : {Moment::aSwitch, Moment::aNewDesktop, Moment::start}) {
            SCOPED_TRACE(testing::Message() << "way " << int(way) << ", moment " << int(moment));
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
            QString file = path;
            if (way == Way::linkTarget) {
                file = folder.filePath(QStringLiteral("dotfiles.json"));
                ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(path).constData()), 0);
            }
            QList<SetAside> setAside;
            auto numbering = numberingWith(path, {}, &setAside);
            ASSERT_EQ(numbersOf(numbering->identities(listOf({"A", "B"}), 2)), (QList<quint64>{1, 2}));

            // The first step.
            if (way == Way::byRename) {
                writeFile(path + QStringLiteral(".new"), userText);
            } else {
                writeFile(file, {});
            }
            struct stat cut {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &cut), 0);
            const bool caughtEmpty = way != Way::byRename;

            QList<quint64> expected = {1, 2};
            QStringList names = listOf({"A", "B"});
            if (moment == Moment::aNewDesktop) {
                names.append(QStringLiteral("C"));
                // Not handed out while the file cannot take it: it gets its number at a later capture.
                expected.append(caughtEmpty ? 0 : 3);
            }
            if (moment == Moment::start) {
                numbering = numberingWith(path, {}, &setAside);
                if (caughtEmpty) {
                    expected = {0, 0}; // nothing known yet, and nothing made up
                }
            }
            EXPECT_EQ(numbersOf(numbering->identities(names, static_cast<quint32>(names.size()))), expected);
            EXPECT_TRUE(setAside.isEmpty());
            if (caughtEmpty) {
                struct stat after {};
                ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
                EXPECT_EQ(after.st_ino, cut.st_ino) << "replaced while being written";
                EXPECT_EQ(after.st_size, 0) << "written into while being written";
            }

            // The second step.
            if (way == Way::neverFinished) {
                // Still empty once it has settled: set aside as always, and said at once, without
                // waiting for a capture; while running the numbers read before hold.
                ASSERT_TRUE(varnulo::test::waitUntil([&] { return !setAside.isEmpty(); }, std::chrono::seconds(30)));
                const QList<quint64> numbers = numbersOf(numbering->identities(names, static_cast<quint32>(names.size())));
                ASSERT_EQ(setAside.size(), 1);
                EXPECT_EQ(numbers.mid(0, 2), moment == Moment::start ? (QList<quint64>{0, 0}) : (QList<quint64>{1, 2}));
                continue;
            }
            if (way == Way::byRename) {
                ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()), 0);
            } else {
                QFile handle(file);
                ASSERT_TRUE(handle.open(QIODevice::WriteOnly | QIODevice::Append));
                ASSERT_EQ(handle.write(userText), userText.size());
            }
            // Used at the next capture, at once.
            names.append(QStringLiteral("hand"));
            const QList<quint64> numbers = numbersOf(numbering->identities(names, static_cast<quint32>(names.size())));
            EXPECT_EQ(numbers.mid(0, 2), (QList<quint64>{1, 2}));
            EXPECT_EQ(numbers.last(), 40u) << "the user's text was not used";
            if (moment == Moment::aNewDesktop) {
                EXPECT_GE(numbers.at(2), caughtEmpty ? 41u : 3u);
            }
            EXPECT_TRUE(setAside.isEmpty());
            EXPECT_EQ(QFileInfo(path).isSymLink(), way == Way::linkTarget);
            const X11DesktopNumbering::Numbers onDisk = X11DesktopNumbering::decode(readFile(file));
            EXPECT_EQ(onDisk.numbers.value(QStringLiteral("hand")), 40u);
            EXPECT_EQ(onDisk.numbers.value(QStringLiteral("A")), 1u);
        }
    }
}
