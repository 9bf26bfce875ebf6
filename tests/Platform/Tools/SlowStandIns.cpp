#include "Platform/Tools/SlowStandIns.h"

#include "Platform/Process/ProcessTable.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/StandInSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace varnulo::test {
namespace {

// %1 the control folder, %2 the real defaults stand-in, %3 the slow write's seconds.
constexpr auto defaultsWrapper = R"sh(#!/bin/bash
ctl='%1'
started() { cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null; }
if [ "$1" = write ] && [ -e "$ctl/write-mode" ]; then
  mode=$(cat "$ctl/write-mode")
  echo "$$ $(started $$)" >> "$ctl/writers"
  case "$mode" in
    slow) sleep %3 ;;
    hung) trap '' TERM; while :; do sleep 1; done ;;
  esac
fi
if [ "$1" = read ] && [ -e "$ctl/writers" ]; then
  while read -r p start; do
    [ "$p" != $$ ] || continue
    # One read of the entry, so its start time and state are of the same moment: a zombie reaped
    # between two reads would otherwise pass for a running write.
    entry=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    fields=(${entry##*) })
    # The same process (not a later one with its number), still running.
    if [ "${fields[19]}" = "$start" ] && [ "${fields[0]}" != Z ]; then
      echo "read by $$ while write $p runs" >> "$ctl/violations"
    fi
  done < "$ctl/writers"
fi
exec -a "$0" '%2' "$@"
)sh";

// %1 the control folder, %2 the real osascript stand-in. A start made slow as on a loaded machine:
// each run notes itself, then waits before the stand-in's own code runs. Or a wrapper that stays:
// the stand-in runs as its child, in its process group, and is noted too.
constexpr auto osascriptWrapper = R"sh(#!/bin/bash
ctl='%1'
echo "$$ $(cut -d' ' -f22 "/proc/$$/stat" 2>/dev/null)" >> "$ctl/starters"
if [ -e "$ctl/start-delay" ]; then
  sleep "$(cat "$ctl/start-delay")"
fi
if [ -e "$ctl/wrapper-stays" ]; then
  ( exec -a "$0" '%2' "$@" ) &
  child=$!
  echo "$child $(cut -d' ' -f22 "/proc/$child/stat" 2>/dev/null)" >> "$ctl/kept"
  wait "$child"
  exit $?
fi
exec -a "$0" '%2' "$@"
)sh";

// Returns the non-empty lines of a file, or an empty list when it cannot be opened, so a list no
// wrapper has written yet counts as zero entries. SkipEmptyParts drops the empty piece after the
// trailing line feed each wrapper writes.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A line "<pid> <start time>" names a process that is still running: that one, not a later one
// with its number.
bool alive(const QString& line)
{
    // toLongLong yields 0 for text that is not a number, and the pid > 0 test then skips the
    // process lookup entirely.
    const qint64 pid = line.section(QLatin1Char(' '), 0, 0).toLongLong();
    const std::optional<ProcessTable::Status> status = pid > 0 ? ProcessTable::statusOf(QString::number(pid)) : std::nullopt;
    // A zombie ('Z') counts as ended. A start time that differs from the noted one means the
    // number now belongs to a later process. For example, "4312 889901" is alive only while
    // process 4312 is not a zombie and still reports start time 889901.
    return status && status->state != 'Z' && QString::number(status->startTime) == line.section(QLatin1Char(' '), 1, 1);
}

} // namespace

SlowStandIns::SlowStandIns(std::chrono::milliseconds slowFor)
{
    // control(QString()) is the ctl/ folder itself, and state/ holds the simulated preferences
    // file. If either cannot be made, m_valid stays false.
    if (!m_root.isValid() || !QDir().mkpath(control(QString())) || !QDir().mkpath(m_root.filePath(QStringLiteral("state")))) {
        return;
    }
    const QDir built(QCoreApplication::applicationDirPath());
    const QDir root(m_root.path());
    bool linked = QFile::link(built.filePath(QLatin1String(shortcutsStandInName)), root.filePath(QLatin1String(shortcutsStandInName)));
    QFile osascript(root.filePath(QLatin1String(osascriptStandInName)));
    // Each step is joined with &&, so once one fails the later writes and permission changes are
    // skipped. A write counts only when it reports more than zero bytes.
    linked = linked && osascript.open(QIODevice::WriteOnly)
        && osascript.write(QString::fromLatin1(osascriptWrapper)
                               .arg(control(QString()), built.filePath(QLatin1String(osascriptStandInName)))
                               .toUtf8())
            > 0;
    // The file is closed so its bytes are flushed before it is made executable and later run.
    osascript.close();
    // Owner-only read, write and execute, so the application can start the wrapper by its path.
    linked = linked && osascript.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile wrapper(root.filePath(QLatin1String(defaultsStandInName)));
    // The first arg() fills %1 and %2, and the second fills %3 with seconds. For example, the
    // default 2000 ms gives "2" and 1500 ms gives "1.5" as the sleep argument of slow writes.
    const QString script = QString::fromLatin1(defaultsWrapper)
                               .arg(control(QString()), built.filePath(QLatin1String(defaultsStandInName)))
                               .arg(static_cast<double>(slowFor.count()) / 1000.0);
    linked = linked && wrapper.open(QIODevice::WriteOnly) && wrapper.write(script.toUtf8()) > 0;
    wrapper.close();
    linked = linked && wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile settings(root.filePath(QLatin1String(StandInSettings::settingsFileName)));
    const QJsonObject object{{QStringLiteral("preferencesFile"), preferencesFile()},
                             {QStringLiteral("shortcutsFolder"), root.filePath(QStringLiteral("Shortcuts"))}};
    // Valid only when every earlier step succeeded and the settings file was written.
    m_valid = linked && settings.open(QIODevice::WriteOnly) && settings.write(QJsonDocument(object).toJson()) > 0;
}

// Uses SIGKILL because a hung write traps SIGTERM. Each line is checked with alive() first, so a
// later process that took a noted number is not killed.
SlowStandIns::~SlowStandIns()
{
    // A hung write left by a failing test must not outlive it.
    for (const QString& line : linesOf(control(QStringLiteral("writers"))) + linesOf(control(QStringLiteral("starters")))
             + linesOf(control(QStringLiteral("kept")))) {
        if (alive(line)) {
            ::kill(static_cast<pid_t>(line.section(QLatin1Char(' '), 0, 0).toLongLong()), SIGKILL);
        }
    }
}

// With an empty name this returns the control folder itself, which the wrappers receive as their
// ctl path.
QString SlowStandIns::control(const QString& name) const
{
    return m_root.filePath(QStringLiteral("ctl/") + name);
}

ToolPaths SlowStandIns::paths() const
{
    return HostToolPaths::standIns(m_root.path());
}

QString SlowStandIns::preferencesFile() const
{
    return m_root.filePath(QStringLiteral("state/SimulatedPreferences.json"));
}

// Removing write-mode makes later writes pass straight through and unrecorded. Any mode file makes
// each write append itself to writers.
void SlowStandIns::setWrites(std::optional<Write> write) const
{
    if (!write) {
        QFile::remove(control(QStringLiteral("write-mode")));
        return;
    }
    QFile mode(control(QStringLiteral("write-mode")));
    if (mode.open(QIODevice::WriteOnly)) {
        // The wrapper's case handles only slow and hung, so "fast" writes are noted but not
        // delayed.
        mode.write(*write == Write::fast ? "fast" : *write == Write::slow ? "slow" : "hung");
    }
}

// The delay is written as decimal seconds for the wrapper's sleep. For example, 250 ms becomes
// "0.25". Removing the file lets later runs start at once.
void SlowStandIns::setStartDelay(std::optional<std::chrono::milliseconds> delay) const
{
    if (!delay) {
        QFile::remove(control(QStringLiteral("start-delay")));
        return;
    }
    QFile file(control(QStringLiteral("start-delay")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(static_cast<double>(delay->count()) / 1000.0));
    }
}

// The wrapper checks only whether wrapper-stays exists, so an empty file is enough.
void SlowStandIns::setWrapperStays(bool stays) const
{
    if (!stays) {
        QFile::remove(control(QStringLiteral("wrapper-stays")));
        return;
    }
    QFile file(control(QStringLiteral("wrapper-stays")));
    if (file.open(QIODevice::WriteOnly)) {
        file.close();
    }
}

// Each wrapper run appends its line before any start delay, so runs still waiting are counted too.
int SlowStandIns::osascriptsStarted() const
{
    return static_cast<int>(linesOf(control(QStringLiteral("starters"))).size());
}

bool SlowStandIns::anyAlive() const
{
    const QStringList started = linesOf(control(QStringLiteral("writers"))) + linesOf(control(QStringLiteral("starters")))
        + linesOf(control(QStringLiteral("kept")));
    return std::any_of(started.cbegin(), started.cend(), [](const QString& line) { return alive(line); });
}

// Only writes made while write-mode existed are counted.
int SlowStandIns::writesStarted() const
{
    return static_cast<int>(linesOf(control(QStringLiteral("writers"))).size());
}

bool SlowStandIns::writeAlive() const
{
    const QStringList writers = linesOf(control(QStringLiteral("writers")));
    return std::any_of(writers.cbegin(), writers.cend(), [](const QString& line) { return alive(line); });
}

// Each line comes from a defaults read that found a noted write of another process still running.
// An empty list means no such overlap.
QStringList SlowStandIns::readsDuringAWrite() const
{
    return linesOf(control(QStringLiteral("violations")));
}

// Reads the preferences file directly rather than through defaults, so this check is never noted
// as a read by the wrapper. The result is none when the file cannot be opened or the value is not
// a Boolean.
std::optional<bool> SlowStandIns::stageManager() const
{
    QFile file(preferencesFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonValue value = QJsonDocument::fromJson(file.readAll())
                                 .object()
                                 .value(QStringLiteral("com.apple.WindowManager"))
                                 .toObject()
                                 .value(QStringLiteral("GloballyEnabled"));
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

// Runs the defaults tool of paths(), so a write mode set earlier applies to this write as well.
// False on a nonzero exit or when it has not finished within 20 seconds.
bool SlowStandIns::setStageManager(bool enabled) const
{
    QProcess defaults;
    defaults.start(paths().defaults, {QStringLiteral("write"), QStringLiteral("com.apple.WindowManager"),
                                      QStringLiteral("GloballyEnabled"), QStringLiteral("-bool"),
                                      enabled ? QStringLiteral("true") : QStringLiteral("false")});
    return defaults.waitForFinished(20000) && defaults.exitCode() == 0;
}

QString SlowStandIns::linkProgram(const QString& name) const
{
    const QString target = m_root.filePath(name);
    const QString built = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(target).constData()) != 0
        && !QFile::copy(built, target)) {
        return {};
    }
    return target;
}

} // namespace varnulo::test
