#include "TestSupport.h"

#include <QEvent>
#include <QFile>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <random>
#include <gtest/gtest.h>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << ::testing::PrintToString(text.toStdString());
}

namespace varnulo::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

namespace {

// Counts the posted work the application delivers to objects of this thread: queued calls and
// signals (next-turn resumptions among them) and zero-interval timers. Painting and the ticks of
// animations and polls do not count: a shown window makes them again and again.
class PostedWorkCounter final : public QObject {
public:
    int count = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall) {
            ++count;
        } else if (event->type() == QEvent::Timer) {
            if (const auto* timer = qobject_cast<const QTimer*>(watched); timer != nullptr && timer->interval() == 0) {
                ++count;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool drainEvents(std::chrono::milliseconds timeout)
{
    PostedWorkCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QDeadlineTimer deadline(timeout);
    bool quiet = false;
    while (!quiet && !deadline.hasExpired()) {
        counter.count = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        quiet = counter.count == 0;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    return quiet;
}

bool passTimersDueWithin(std::chrono::milliseconds duration)
{
    bool fired = false;
    QObject marker; // ends the timer with this frame
    QTimer::singleShot(duration, Qt::PreciseTimer, &marker, [&fired] { fired = true; });
    return waitUntil([&fired] { return fired; }, duration + std::chrono::seconds(30)) && drainEvents();
}

void spinFor(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

namespace files {

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

void replaceByRename(const QString& path, const QByteArray& data)
{
    const QString temporary = path + QStringLiteral(".edit");
    writeFile(temporary, data);
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace files

bool processRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

std::uint32_t testSeed()
{
    bool given = false;
    const uint seed = qEnvironmentVariable("VARNULO_TEST_SEED").toUInt(&given);
    return given ? seed : std::random_device{}();
}

std::string seedTrace(std::uint32_t seed)
{
    return "seed " + std::to_string(seed) + " (replay with VARNULO_TEST_SEED=" + std::to_string(seed) + ")";
}

} // namespace varnulo::test
