#include "Platform/X11/X11DesktopNumbering.h"
#include "Support/Error.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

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
    numbering->setUnusableFileHandler([setAside](const QString& file, const QString& aside, const QString& reason) {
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

} // namespace

// The configuration still holds managed-space:1 for a desktop that is gone and 2..4 for the named
// desktops the state file knew. Whatever makes the file unusable, it is moved aside and reported,
// and no desktop, named or numbered by position, is given a number the configuration holds.
TEST(X11DesktopNumbering, UnusableStateFilesAreSetAsideAndTheConfigurationsNumbersStayTheirs)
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
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
        entry.damage(path);
        QList<SetAside> setAside;
        auto numbering = numberingWith(path, {1, 2, 3, 4}, &setAside);
        // Y and Z are new to this run, the two V are numbered by position.
        const auto numbers = numbersOf(numbering->identities(listOf({"V", "W", "V", "Y"}), 4));
        for (const quint64 number : numbers) {
            SCOPED_TRACE(number);
            EXPECT_GT(number, 4u);
        }
        EXPECT_EQ(QSet<quint64>(numbers.cbegin(), numbers.cend()).size(), 4);
        ASSERT_EQ(setAside.size(), 1);
        EXPECT_EQ(setAside.at(0).path, path);
        EXPECT_FALSE(setAside.at(0).reason.isEmpty());
        ASSERT_FALSE(setAside.at(0).setAsidePath.isEmpty());
        EXPECT_TRUE(QFileInfo(setAside.at(0).setAsidePath).isSymLink() || QFileInfo::exists(setAside.at(0).setAsidePath));
        // The new file is usable at the next start: the same numbers, nothing set aside.
        QList<SetAside> nextStart;
        auto restarted = numberingWith(path, {1, 2, 3, 4}, &nextStart);
        EXPECT_EQ(numbersOf(restarted->identities(listOf({"W", "Y"}), 2)), (QList<quint64>{numbers.at(1), numbers.at(3)}));
        EXPECT_TRUE(nextStart.isEmpty());
    }
}

// A numbers path under something that is no folder cannot be read, checked or moved: numbering
// goes on at once, keeps clear of the configuration's numbers, and says the file stayed where it is.
TEST(X11DesktopNumbering, APathWhoseFolderIsAFileIsReportedAndNumberingGoesOn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeFile(folder.filePath(QStringLiteral("Varnulo")), "not a folder");
    const QString path = folder.filePath(QStringLiteral("Varnulo/DesktopNumbers.json"));
    QList<SetAside> setAside;
    auto numbering = numberingWith(path, {1, 2}, &setAside);
    const auto numbers = numbersOf(numbering->identities(listOf({"A", "B"}), 2));
    for (const quint64 number : numbers) {
        EXPECT_GT(number, 2u);
    }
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

// The same as an invariant over random histories: desktops named from a pool larger than what is
// remembered come and go, the configuration takes and drops numbers, the application restarts.
// Whatever happens, a name whose number the configuration holds keeps it, no other desktop gets
// that number, a new name gets a number never given before, and no two desktops share one.
TEST(X11DesktopNumbering, ConfiguredNumbersHoldOverRandomHistories)
{
    const std::uint32_t seed = varnulo::test::testSeed();
    SCOPED_TRACE(varnulo::test::seedTrace(seed));
    std::mt19937 random(seed);
    const auto below = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("DesktopNumbers.json"));
    auto reserved = std::make_shared<QSet<quint64>>();
    const auto open = [&] {
        auto numbering = std::make_unique<X11DesktopNumbering>(path);
        numbering->setReservedNumbers([reserved] { return *reserved; });
        return numbering;
    };
    auto numbering = open();
    // The plain model: each name's number once given, and every number given to a name so far.
    QHash<QString, quint64> named;
    QSet<quint64> givenToNames;

    const int poolSize = X11DesktopNumbering::maximumRemembered * 3 / 2;
    for (int step = 0; step < 1000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int action = below(20);
        if (action == 0) {
            numbering = open();
            continue;
        }
        if (action == 1 && !reserved->isEmpty()) {
            reserved->remove(*std::next(reserved->cbegin(), below(static_cast<int>(reserved->size()))));
            continue;
        }
        const quint32 count = static_cast<quint32>(1 + below(6));
        QStringList names;
        for (quint32 i = 0; i < count; ++i) {
            const int pick = below(12);
            names.append(pick == 0 ? QString() : pick == 1 && !names.isEmpty() ? names.first()
                                                                              : QStringLiteral("desk %1").arg(below(poolSize)));
        }
        const QList<quint64> numbers = numbersOf(numbering->identities(names, count));
        ASSERT_EQ(QSet<quint64>(numbers.cbegin(), numbers.cend()).size(), numbers.size()) << "two desktops share a number";
        QSet<quint64> heldByConfiguredNames;
        for (auto it = named.cbegin(); it != named.cend(); ++it) {
            if (reserved->contains(it.value())) {
                heldByConfiguredNames.insert(it.value());
            }
        }
        for (quint32 i = 0; i < count; ++i) {
            const QString& name = names.at(static_cast<qsizetype>(i));
            const quint64 number = numbers.at(static_cast<qsizetype>(i));
            const bool unique = !name.isEmpty() && names.count(name) == 1;
            if (!unique) {
                EXPECT_FALSE(heldByConfiguredNames.contains(number)) << "a desktop numbered by position took " << number;
                continue;
            }
            const auto known = named.constFind(name);
            if (known != named.cend() && reserved->contains(*known)) {
                EXPECT_EQ(number, *known) << name.toStdString() << " lost its configured number";
            } else if (known == named.cend() || number != *known) {
                EXPECT_FALSE(givenToNames.contains(number)) << name.toStdString() << " got a number given before";
                EXPECT_FALSE(reserved->contains(number)) << name.toStdString() << " got a configured number";
            }
            named.insert(name, number);
            givenToNames.insert(number);
        }
        // The configuration takes the number of a named desktop it has now seen (it keeps gone
        // desktops, so it only ever holds what was shown).
        const int picked = below(static_cast<int>(count));
        if (below(3) == 0 && !names.at(picked).isEmpty() && names.count(names.at(picked)) == 1) {
            reserved->insert(numbers.at(picked));
        }
        if (HasFailure()) {
            return;
        }
    }
}
