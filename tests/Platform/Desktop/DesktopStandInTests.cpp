#include "App/StatusMenuController.h"
#include "Platform/Desktop/BundledSymbolImages.h"
#include "Platform/Desktop/ChildProcessWatcher.h"
#include "Platform/Desktop/DesktopPermissionPlatform.h"
#include "Platform/Desktop/SingleInstanceLock.h"
#include "Platform/Desktop/TerminationSignalWatcher.h"
#include "Platform/Desktop/TrayStatusItem.h"
#include "Automation/ProcessRunner.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace varnulo {
namespace {

using test::runTask;

TEST(BundledSymbolImagesTests, EveryStatusSymbolAndTheAssetAreBundled)
{
    BundledSymbolImages images;
    for (const QString& name : StatusMenuController::statusSymbolNames) {
        const auto icon = images.systemSymbol(name, QStringLiteral("Varnulo"));
        ASSERT_TRUE(icon) << name.toStdString();
        EXPECT_FALSE(icon->pixmap(22, 22).isNull()) << name.toStdString();
    }
    EXPECT_TRUE(images.assetImage(QStringLiteral("StatusBarIcon")));
    EXPECT_FALSE(images.systemSymbol(QStringLiteral("no.such.symbol"), QStringLiteral("Varnulo")));
    EXPECT_FALSE(images.assetImage(QStringLiteral("Missing")));
}

TEST(TrayStatusItemTests, TitleLeadsTheTooltipWhenThereIsOne)
{
    TrayStatusItem item;
    item.setToolTip(QStringLiteral("Varnulo, Desktop 2, Writing"));
    EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("Varnulo, Desktop 2, Writing"));
    item.setTitle(QStringLiteral("Desktop 2 - Writing"));
    EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("Desktop 2 - Writing\nVarnulo, Desktop 2, Writing"));
    item.setTitle(QString());
    EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("Varnulo, Desktop 2, Writing"));
    EXPECT_EQ(item.toolTip(), QStringLiteral("Varnulo, Desktop 2, Writing"));
}

QString writeScript(const QTemporaryDir& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

TEST(DesktopPermissionPlatformTests, AutomationFollowsTheOsascriptStandIn)
{
    QTemporaryDir folder;
    // Stand-ins that answer get a timeout no loaded machine reaches; only the hanging one waits it out.
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<std::int32_t> code;
        std::chrono::milliseconds timeout;
    };
    const std::vector<Case> cases{
        {"answers", "[ \"$1\" = -e ] && echo false", 0, std::chrono::seconds(30)},
        {"refuses", "echo 'execution error: Not authorized to send Apple events' >&2; exit 1", -1743, std::chrono::seconds(30)},
        {"hangs", "exec sleep 30", -600, std::chrono::milliseconds(1500)},
    };
    for (const Case& c : cases) {
        DesktopPermissionPlatform platform(std::make_shared<ProcessRunner>(),
                                           writeScript(folder, QString::fromUtf8(c.name), c.body), c.timeout);
        EXPECT_EQ(platform.runningSystemEventsCount(), 1) << c.name;
        EXPECT_EQ(runTask(platform.determinePermissionToAutomate(false)), c.code) << c.name;
    }
    DesktopPermissionPlatform platform(std::make_shared<ProcessRunner>(), folder.filePath(QStringLiteral("absent")));
    EXPECT_EQ(platform.runningSystemEventsCount(), 0);
    EXPECT_FALSE(platform.systemEventsLocation());
    EXPECT_FALSE(runTask(platform.openApplicationHidden(folder.filePath(QStringLiteral("absent")))));
}

TEST(DesktopPermissionPlatformTests, AccessibilityNeedsADisplayWithEwmhDesktops)
{
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":1999");
    EXPECT_FALSE(DesktopPermissionPlatform::displayAnnouncesDesktops());
    qputenv("DISPLAY", display);
    if (display.isEmpty()) {
        qunsetenv("DISPLAY");
        GTEST_SKIP() << "no X display (tools/test provides one)";
    }
    EXPECT_TRUE(DesktopPermissionPlatform(std::make_shared<ProcessRunner>(), QString()).isProcessTrusted());
}

TEST(SingleInstanceLockTests, SecondHolderIsRefusedUntilTheFirstGoes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("session/Varnulo.lock"));
    auto first = std::make_unique<SingleInstanceLock>(path);
    ASSERT_TRUE(first->tryAcquire());
    SingleInstanceLock second(path);
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_EQ(second.ownerProcessID(), ::getpid());
    first.reset();
    EXPECT_TRUE(second.tryAcquire());
}

TEST(SingleInstanceLockTests, LockOfAProcessThatDiedIsTakenOver)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Varnulo.lock"));
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(gone.waitForFinished(5000));
    QFile lock(path);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(gone.processId() > 0 ? gone.processId() : 999999) + "\nvarnulo\n"
               + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    SingleInstanceLock instance(path);
    EXPECT_TRUE(instance.tryAcquire());
}

TEST(ChildProcessWatcherTests, SeesLiveChildrenOnly)
{
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_TRUE(ChildProcessWatcher::liveChildren().contains(child.processId()));
    child.kill();
    child.waitForFinished();
    EXPECT_FALSE(ChildProcessWatcher::liveChildren().contains(child.processId()));
}

TEST(TerminationSignalWatcherTests, SignalArrivesOnTheMainThread)
{
    TerminationSignalWatcher watcher;
    QList<int> received;
    QObject::connect(&watcher, &TerminationSignalWatcher::terminationRequested, &watcher,
                     [&](int signal) { received.append(signal); });
    ::kill(::getpid(), SIGHUP);
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(received, QList<int>{SIGHUP});
}

} // namespace
} // namespace varnulo
