#include "Support/LastKnownFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace varnulo;

namespace {

constexpr qint64 bound = 1024 * 1024;

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

void replaceByRename(const QString& path, const QByteArray& data)
{
    const QString temporary = path + QStringLiteral(".new");
    writeFile(temporary, data);
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
}

void link(const QString& target, const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

struct ChangeCase {
    const char* name;
    std::function<void(const QString& folder, const QString& path)> change;
    bool changed;
};

} // namespace

// Every way another program can leave the file, checked right after the file was remembered (its
// times then cannot tell an edit apart, so the contents decide).
TEST(LastKnownFile, TellsEveryOutsideChangeFromTheSameText)
{
    const QByteArray text = "{\"a\": 1}\n";
    const QByteArray sameSize = "{\"a\": 2}\n";
    const ChangeCase cases[] = {
        {"nothing", [](const QString&, const QString&) {}, false},
        {"touched", [](const QString&, const QString& path) { ::utime(QFile::encodeName(path).constData(), nullptr); }, false},
        {"made read-only", [](const QString&, const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0400); }, false},
        {"rewritten with the same text", [&](const QString&, const QString& path) { writeFile(path, text); }, false},
        {"replaced by rename with the same text", [&](const QString&, const QString& path) { replaceByRename(path, text); }, false},
        {"edited in place, same size", [&](const QString&, const QString& path) { writeFile(path, sameSize); }, true},
        {"edited in place, times put back",
         [&](const QString&, const QString& path) {
             struct stat before {};
             ::stat(QFile::encodeName(path).constData(), &before);
             writeFile(path, sameSize);
             const struct utimbuf times {before.st_atime, before.st_mtime};
             ::utime(QFile::encodeName(path).constData(), &times);
         },
         true},
        {"replaced by rename", [&](const QString&, const QString& path) { replaceByRename(path, sameSize); }, true},
        {"deleted", [](const QString&, const QString& path) { QFile::remove(path); }, true},
        {"deleted and put back", [&](const QString&, const QString& path) {
             QFile::remove(path);
             writeFile(path, text);
         }, false},
        {"deleted and another put back", [&](const QString&, const QString& path) {
             QFile::remove(path);
             writeFile(path, sameSize);
         }, true},
        {"made a link to the same text", [&](const QString& folder, const QString& path) {
             writeFile(folder + QStringLiteral("/kept"), text);
             link(folder + QStringLiteral("/kept"), path);
         }, false},
        {"made a link to another text", [&](const QString& folder, const QString& path) {
             writeFile(folder + QStringLiteral("/kept"), sameSize);
             link(folder + QStringLiteral("/kept"), path);
         }, true},
        {"made a dangling link", [&](const QString& folder, const QString& path) { link(folder + QStringLiteral("/none"), path); }, true},
        {"replaced by a FIFO", [](const QString&, const QString& path) {
             QFile::remove(path);
             ::mkfifo(QFile::encodeName(path).constData(), 0600);
         }, true},
        {"replaced by a folder", [](const QString&, const QString& path) {
             QFile::remove(path);
             QDir().mkpath(path);
         }, true},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString path = root.path() + QStringLiteral("/file.json");
        writeFile(path, text);
        LastKnownFile known;
        known.remember(path, text);
        c.change(root.path(), path);
        EXPECT_EQ(known.changed(path, bound), c.changed);
        // Asked again, the answer stays: a file found unchanged is remembered anew.
        EXPECT_EQ(known.changed(path, bound), c.changed);
    }
}

TEST(LastKnownFile, AFileRememberedAsAbsentChangesWhenOneAppears)
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/file.json");
    LastKnownFile known;
    EXPECT_TRUE(known.changed(path, bound)); // nothing known yet
    known.rememberCurrent(path, bound);
    EXPECT_FALSE(known.changed(path, bound));
    writeFile(path, "");
    EXPECT_TRUE(known.changed(path, bound));
    known.rememberCurrent(path, bound);
    EXPECT_FALSE(known.changed(path, bound));
    known.forget();
    EXPECT_TRUE(known.changed(path, bound));
}

TEST(LastKnownFile, AFileThatCannotBeReadIsTheSameUntilItsStatusChanges)
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/file.json");
    writeFile(path, QByteArray(100, 'x'));
    LastKnownFile known;
    known.rememberCurrent(path, 10); // larger than the bound: known by its status only
    EXPECT_FALSE(known.changed(path, 10));
    writeFile(path, "{}");
    EXPECT_TRUE(known.changed(path, 10));
}

// Once the file's times are older than their resolution, an unchanged status is enough, and an
// edit that puts the modification time back still changes the change time.
TEST(LastKnownFile, ASettledFileIsJudgedByItsStatus)
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/file.json");
    writeFile(path, "{\"a\": 1}\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    LastKnownFile known;
    known.rememberCurrent(path, bound);
    EXPECT_FALSE(known.changed(path, bound));

    struct stat before {};
    ::stat(QFile::encodeName(path).constData(), &before);
    writeFile(path, "{\"a\": 2}\n");
    const struct utimbuf times {before.st_atime, before.st_mtime};
    ::utime(QFile::encodeName(path).constData(), &times);
    EXPECT_TRUE(known.changed(path, bound));
}
