#include "Support/UnusableFileMove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace varnulo {
namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Files set aside one after another in the same second each keep what they held: no move lands on
// a name already taken, whether a file, a folder or a dangling link holds it.
TEST(UnusableFileMove, EveryMoveKeepsItsBytesUnderANameOfItsOwn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("state.json"));
    const std::optional<QString> first = UnusableFileMove::freeTarget(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->startsWith(path + QStringLiteral(".unreadable-")));
    // Names that are taken but are no files.
    ASSERT_TRUE(QDir().mkpath(*first + QStringLiteral("-2")));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("absent")), *first + QStringLiteral("-3")));

    QStringList moved;
    for (int round = 0; round < 5; ++round) {
        const QByteArray bytes = "round " + QByteArray::number(round);
        write(path, bytes);
        const std::optional<QString> target = UnusableFileMove::moveAside(path);
        ASSERT_TRUE(target.has_value()) << round;
        EXPECT_FALSE(moved.contains(*target));
        EXPECT_FALSE(QFile::exists(path));
        moved.append(*target);
    }
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(contentsOf(moved.at(round)), "round " + QByteArray::number(round)) << moved.at(round).toStdString();
    }
    EXPECT_TRUE(QFileInfo(*first + QStringLiteral("-2")).isDir());
    EXPECT_TRUE(QFileInfo(*first + QStringLiteral("-3")).isSymLink());
}

// Under something that is no folder no name can be checked: the move gives up rather than loop.
TEST(UnusableFileMove, WhereNoNameCanBeCheckedTheMoveFailsAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    write(folder.filePath(QStringLiteral("file")), "bytes");
    const QString path = folder.filePath(QStringLiteral("file/state.json"));
    EXPECT_EQ(UnusableFileMove::freeTarget(path), std::nullopt);
    errno = 0;
    EXPECT_EQ(UnusableFileMove::moveAside(path), std::nullopt);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(contentsOf(folder.filePath(QStringLiteral("file"))), "bytes");
}

// The name the move settles on can be taken in the moment before the rename (another process,
// another store): whatever took it keeps its bytes, and the file moves to the next free name.
TEST(UnusableFileMove, ANameTakenJustBeforeTheRenameIsNeverReplaced)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("state.json"));
    write(path, "unusable");
    const std::optional<QString> chosen = UnusableFileMove::freeTarget(path);
    ASSERT_TRUE(chosen.has_value());
    // What may take the name in between: a file, a folder, a link to a file and a dangling link.
    const QString other = folder.filePath(QStringLiteral("other"));
    write(other, "someone else's");
    struct Taker {
        const char* kind;
        std::function<bool(const QString&)> take;
    };
    const std::vector<Taker> takers{
        {"file", [](const QString& name) { write(name, "someone else's"); return QFile::exists(name); }},
        {"folder", [](const QString& name) { return QDir().mkpath(name); }},
        {"link to a file", [&](const QString& name) { return QFile::link(other, name); }},
        {"dangling link", [&](const QString& name) { return QFile::link(folder.filePath(QStringLiteral("absent")), name); }},
    };
    for (const Taker& taker : takers) {
        SCOPED_TRACE(taker.kind);
        const std::optional<QString> target = UnusableFileMove::freeTarget(path);
        ASSERT_TRUE(target.has_value());
        ASSERT_TRUE(taker.take(*target));
        const QFileInfo before(*target);
        EXPECT_EQ(UnusableFileMove::renameWithoutReplacing(path, *target), EEXIST);
        EXPECT_EQ(contentsOf(path), "unusable");

        const std::optional<QString> moved = UnusableFileMove::moveAside(path);
        ASSERT_TRUE(moved.has_value());
        EXPECT_NE(*moved, *target);
        EXPECT_EQ(contentsOf(*moved), "unusable");
        EXPECT_EQ(QFileInfo(*target).isSymLink(), before.isSymLink());
        EXPECT_EQ(QFileInfo(*target).isDir(), before.isDir());
        write(path, "unusable");
    }
    EXPECT_EQ(contentsOf(other), "someone else's");
}

TEST(UnusableFileMove, AMissingFileIsNotMovedAndSaysWhy)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    errno = 0;
    EXPECT_EQ(UnusableFileMove::moveAside(folder.filePath(QStringLiteral("absent.json"))), std::nullopt);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
} // namespace varnulo
