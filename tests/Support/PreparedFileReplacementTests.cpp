/*
 * Checks PreparedFileReplacement in a temporary folder whose target file starts out holding "old".
 * A preparation writes the new bytes to a hidden temporary file in the same folder, and only
 * commit puts them in the target's place. Moving a preparation hands over its temporary file, and
 * dropping one removes it. A failed commit throws a FileError that names the target and leaves no
 * temporary file. The folder listing after each step shows what was left behind.
 */
#include "Support/FileError.h"
#include "Support/PreparedFileReplacement.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace varnulo;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    // Hidden entries are listed so that the dot-named temporary files count, and sorting by name
    // keeps the lists comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class PreparedFileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }

    QTemporaryDir root;
    // Declared after `root` because members are initialised in declaration order, and this one
    // needs the folder's path.
    QString target = root.filePath(QStringLiteral("configuration.json"));
};

} // namespace

TEST_F(PreparedFileReplacementTest, TheTargetChangesOnlyWhenTheMovedPreparationCommits)
{
    std::optional<PreparedFileReplacement> first = PreparedFileReplacement::prepare(target, "new");
    const QString temporary = first->temporaryPath();
    // The expected name is a dot, the target's name, an upper-case UUID and ".tmp", so each
    // preparation gets its own hidden name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.configuration\\.json\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.tmp$"))
                    .match(QFileInfo(temporary).fileName())
                    .hasMatch())
        << temporary.toStdString();
    EXPECT_EQ(readAll(temporary), QByteArray("new"));
    EXPECT_EQ(readAll(target), QByteArray("old"));

    PreparedFileReplacement moved = std::move(*first);
    first.reset(); // the moved-from preparation owns nothing any more
    EXPECT_TRUE(QFile::exists(temporary));

    moved.commit();
    EXPECT_EQ(readAll(target), QByteArray("new"));
    EXPECT_EQ(entries(root.path()), QStringList{QStringLiteral("configuration.json")});
}

TEST_F(PreparedFileReplacementTest, ADroppedPreparationLeavesTheTargetAndNoTemporaryFile)
{
    {
        PreparedFileReplacement dropped = PreparedFileReplacement::prepare(target, "never used");
        PreparedFileReplacement replaced = PreparedFileReplacement::prepare(target, "also never used");
        replaced = std::move(dropped); // assignment drops what `replaced` held
        // The folder holds 2 entries: the target and `dropped`'s temporary file, now held by
        // `replaced`. The file that `replaced` held before the assignment is already gone.
        EXPECT_EQ(entries(root.path()).size(), 2);
    }
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(entries(root.path()), QStringList{QStringLiteral("configuration.json")});
}

TEST_F(PreparedFileReplacementTest, AFailedCommitNamesTheTargetAndRemovesTheTemporaryFile)
{
    const QString occupied = root.filePath(QStringLiteral("occupied"));
    ASSERT_TRUE(QDir().mkpath(occupied + QStringLiteral("/inner"))); // a non-empty folder cannot be replaced
    PreparedFileReplacement prepared = PreparedFileReplacement::prepare(occupied, "data");
    try {
        prepared.commit();
        FAIL() << "the commit should fail";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), QStringLiteral("replace"));
        EXPECT_EQ(error.path(), occupied);
    }
    // Only the target and the occupied folder remain, so the failed commit removed its temporary
    // file.
    EXPECT_EQ(entries(root.path()), (QStringList{QStringLiteral("configuration.json"), QStringLiteral("occupied")}));
}
