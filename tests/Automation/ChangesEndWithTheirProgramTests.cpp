// Once a program that changes simulated settings has ended (here: killed with SIGKILL), none of
// its requests changes anything afterwards, whatever moment it ended at: before it forked, just
// after (a random moment in the first milliseconds, which falls before the fork, between fork and
// exec or at the very start), between the child's fork and its tie to the program (held there until
// the program is gone), while the stand-in was slow to start (as a loaded machine makes it),
// while the stand-in waited for the preferences lock (also one the tie does not reach, behind a
// wrapper that stays, which lives on), or while its write ran. Then nothing, the next
// launch's restore, or a second changer follows; afterwards the preferences hold what is owed (the
// user's value) and keep it, and no process the ended program started is still running once it is
// gone. Over the real runners and stand-ins: a program per way of changing (the application's
// process runner, the same request without the event loop, the probe's command runner).

#include "Automation/BuiltInActionResults.h"
#include "Automation/ProcessRunner.h"
#include "Automation/StageManagerAction.h"
#include "Platform/Tools/SlowStandIns.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

enum class Way { runner, blocking, probe };
enum class Moment { beforeFork, firstMilliseconds, betweenForkAndExec, slowStart, lockWait, lockWaitBehindWrapper, write };
enum class Then { nothing, restore, secondChanger };

struct Row {
    Way way;
    Moment moment;
    Then then;
};

void PrintTo(const Row& row, std::ostream* out);

const char* nameOf(Way way)
{
    return way == Way::runner ? "runner" : way == Way::blocking ? "blocking" : "probe";
}

const char* nameOf(Moment moment)
{
    switch (moment) {
    case Moment::beforeFork: return "beforeFork";
    case Moment::firstMilliseconds: return "firstMilliseconds";
    case Moment::betweenForkAndExec: return "betweenForkAndExec";
    case Moment::slowStart: return "slowStart";
    case Moment::lockWait: return "lockWait";
    case Moment::lockWaitBehindWrapper: return "lockWaitBehindWrapper";
    case Moment::write: return "write";
    }
    return "";
}

const char* nameOf(Then then)
{
    return then == Then::nothing ? "nothing" : then == Then::restore ? "restore" : "secondChanger";
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << nameOf(row.way) << ' ' << nameOf(row.moment) << ' ' << nameOf(row.then);
}

std::vector<Row> everyRow()
{
    std::vector<Row> rows;
    for (const Way way : {Way::runner, Way::blocking, Way::probe}) {
        for (const Moment moment : {Moment::beforeFork, Moment::firstMilliseconds, Moment::betweenForkAndExec,
                                    Moment::slowStart, Moment::lockWait, Moment::lockWaitBehindWrapper, Moment::write}) {
            for (const Then then : {Then::nothing, Then::restore, Then::secondChanger}) {
                rows.push_back({way, moment, then});
            }
        }
    }
    return rows;
}

// Longer than any delay the fixture puts in a stand-in's way: a write still to come has landed by then.
constexpr auto delay = 1500ms;
constexpr auto settle = 2500ms;

class Changer {
public:
    // `pause`, when given: a FIFO each child reads to its end between its fork and its tie.
    Changer(Way way, const QString& osascript, bool enableStageManager, const QString& pause = QString())
    {
        QStringList arguments{QString::fromLatin1(nameOf(way)), osascript, StageManagerAction::makeScript(enableStageManager ? 1 : 0)};
        if (!pause.isEmpty()) {
            arguments.append(pause);
        }
        m_process.start(QDir(QCoreApplication::applicationDirPath()).filePath(u"varnulo-test-changer"_s), arguments);
    }
    ~Changer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool saw(const QString& line)
    {
        return test::waitUntil(
            [&] {
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_output.split(u'\n').contains(line) || m_output.contains(line + u' ');
            },
            30s);
    }
    void go() { m_process.write("go\n"); }
    void kill()
    {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }
    bool finishedWithStatusZero()
    {
        return m_process.waitForFinished(60000) && (m_output += QString::fromUtf8(m_process.readAllStandardOutput())).contains(u"done 0"_s);
    }
    QString output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
};

class ChangesEndWithTheirProgram : public ::testing::TestWithParam<Row> {};

TEST_P(ChangesEndWithTheirProgram, NothingLandsAfterwardsAndWhatIsOwedStays)
{
    const Row row = GetParam();
    const std::uint32_t seed = test::testSeed();
    SCOPED_TRACE(test::seedTrace(seed));
    test::SlowStandIns standIns(delay);
    ASSERT_TRUE(standIns.isValid());
    ASSERT_TRUE(standIns.setStageManager(false)); // the user's own value, which stays owed
    const QString osascript = standIns.paths().osascript;

    int lock = -1;
    switch (row.moment) {
    case Moment::beforeFork:
    case Moment::betweenForkAndExec:
        break;
    case Moment::firstMilliseconds:
    case Moment::slowStart:
        standIns.setStartDelay(delay);
        break;
    case Moment::lockWait:
    case Moment::lockWaitBehindWrapper: {
        standIns.setWrapperStays(row.moment == Moment::lockWaitBehindWrapper);
        const QByteArray lockPath = QFile::encodeName(standIns.preferencesFile() + u".lock"_s);
        lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        break;
    }
    case Moment::write:
        standIns.setWrites(test::SlowStandIns::Write::slow);
        break;
    }

    // The held child opens it for reading, which lets the test's open for writing through.
    const QString pause = standIns.directory() + u"/pause"_s;
    if (row.moment == Moment::betweenForkAndExec) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(pause).constData(), 0600), 0);
    }
    int pauseWriter = -1;

    Changer changer(row.way, osascript, true, row.moment == Moment::betweenForkAndExec ? pause : QString());
    ASSERT_TRUE(changer.saw(u"ready"_s)) << changer.output().toStdString();
    switch (row.moment) {
    case Moment::beforeFork:
        break;
    case Moment::firstMilliseconds: {
        changer.go();
        ASSERT_TRUE(changer.saw(u"forking"_s));
        std::mt19937 random(seed);
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        break;
    }
    case Moment::betweenForkAndExec:
        changer.go();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                pauseWriter = ::open(QFile::encodeName(pause).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return pauseWriter >= 0;
            },
            30s))
            << "no child reached the pause";
        break;
    case Moment::slowStart:
        changer.go();
        ASSERT_TRUE(test::waitUntil([&] { return standIns.osascriptsStarted() > 0; }, 30s));
        break;
    case Moment::lockWait:
    case Moment::lockWaitBehindWrapper:
        changer.go();
        ASSERT_TRUE(test::waitUntil([&] { return standIns.osascriptsStarted() > 0; }, 30s));
        // Time for the stand-in to reach the lock; wherever it is by then, it has not written.
        test::spinFor(300ms);
        break;
    case Moment::write:
        changer.go();
        ASSERT_TRUE(test::waitUntil([&] { return standIns.writesStarted() > 0; }, 30s)) << changer.output().toStdString();
        break;
    }
    changer.kill();
    // The held child goes on only once its program is gone, as after a parent that died between
    // the fork and the tie.
    if (pauseWriter >= 0) {
        ::close(pauseWriter);
    }
    // What follows comes at once, as a next launch or a second probe may: it must be the last word.
    if (lock >= 0) {
        ::close(lock);
    }
    standIns.setStartDelay(std::nullopt);
    standIns.setWrites(std::nullopt);
    standIns.setWrapperStays(false);

    switch (row.then) {
    case Then::nothing:
        break;
    case Then::restore: {
        // As the next launch puts back what its record owes, and then deletes the record.
        const ProcessResult restored = ProcessRunner::runWithoutEventLoop(
            builtInActions::osascriptRequest(osascript, StageManagerAction::makeScript(0)));
        ASSERT_EQ(restored.exitCode, 0) << restored.standardError.toStdString();
        EXPECT_EQ(standIns.stageManager(), false);
        break;
    }
    case Then::secondChanger: {
        Changer second(Way::probe, osascript, true);
        ASSERT_TRUE(second.saw(u"ready"_s));
        second.go();
        ASSERT_TRUE(second.finishedWithStatusZero()) << second.output().toStdString();
        EXPECT_EQ(standIns.stageManager(), true);
        Changer restore(Way::probe, osascript, false);
        ASSERT_TRUE(restore.saw(u"ready"_s));
        restore.go();
        ASSERT_TRUE(restore.finishedWithStatusZero()) << restore.output().toStdString();
        break;
    }
    }
    EXPECT_EQ(standIns.stageManager(), false);
    // Long enough for a write of the ended program, had anything of it lived on, to have landed.
    test::spinFor(settle);
    EXPECT_EQ(standIns.stageManager(), false) << "a change of the ended program landed afterwards";
    if (row.moment == Moment::betweenForkAndExec && row.then == Then::nothing) {
        EXPECT_EQ(standIns.osascriptsStarted(), 0) << "the held child ran a program after its own had gone";
    }
    if (row.moment == Moment::lockWaitBehindWrapper) {
        // The stand-in behind the wrapper lives on.
        EXPECT_TRUE(test::waitUntil([&] { return !standIns.anyAlive(); }, 60s)) << "the stand-in behind the wrapper did not end";
    } else {
        EXPECT_TRUE(test::waitUntil([&] { return !standIns.anyAlive(); }, 20s)) << "a stand-in outlived the program that started it";
    }
    // However slow the machine: once nothing of the ended program runs, nothing of it has landed.
    EXPECT_EQ(standIns.stageManager(), false) << "a change of the ended program landed once its stand-ins ran on";
}

INSTANTIATE_TEST_SUITE_P(WaysMomentsAndWhatFollows, ChangesEndWithTheirProgram, ::testing::ValuesIn(everyRow()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(nameOf(info.param.way)) + "_" + nameOf(info.param.moment) + "_"
                                 + nameOf(info.param.then);
                         });

} // namespace
} // namespace varnulo
