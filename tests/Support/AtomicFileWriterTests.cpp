/*
 * Tests for AtomicFileWriter and PreparedFileReplacement. Each write goes through a hidden
 * temporary file beside the target, which then replaces the target. Folders the writer creates get
 * mode 0700 and files get 0600. On failure, FileError names the target, and neither the old file
 * nor a temporary is left behind. appendRecord adds to a private file and fails when a record does
 * not fit. FileSizeLimit forces write failures by lowering the process file-size limit.
 * PreparedFileReplacement splits a write into prepare and commit, and drops its temporary when not
 * committed.
 */
#include "Support/AtomicFileWriter.h"
#include "Support/FileError.h"
#include "Support/PreparedFileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace varnulo;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    // Hidden entries are included so that a leftover dot-prefixed temporary file shows up in the
    // listing.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // Keeps only the permission bits. If stat fails, the zeroed struct yields 0.
    return info.st_mode & 0777;
}

// Makes every write beyond `bytes` fail with EFBIG for the life of the object.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ turns an oversized write into an EFBIG error rather than killing the test
    // process. Only the soft limit is lowered.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit and signal handler, so tests after this object's scope write
    // normally again.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace

// The second write must replace the first, leave no temporary, and give mode 0700 to both folders
// it created.
TEST(AtomicFileWriter, CreatesMissingFoldersPrivateAndReplacesTheTarget)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("a/b"));
    const QString target = folder + QStringLiteral("/file.json");

    AtomicFileWriter::write(target, "first");
    AtomicFileWriter::write(target, "second");

    EXPECT_EQ(readAll(target), QByteArray("second"));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("file.json")}); // no temporary left
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(modeOf(root.filePath(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

// The writer leaves an existing folder's mode alone; the 0700 mode applies only to folders it
// creates.
TEST(AtomicFileWriter, AnExistingFolderKeepsItsMode)
{
    QTemporaryDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    AtomicFileWriter::write(root.filePath(QStringLiteral("x")), "data");
    EXPECT_EQ(modeOf(root.path()), 0755u);
}

// 64 KiB cannot fit under the 4096-byte limit. The limit is released before the checks so reading
// and listing run unrestricted.
TEST(AtomicFileWriter, AWriteThatCannotCompleteLeavesTheOldFileAndNoTemporary)
{
    QTemporaryDir root;
    const QString target = root.filePath(QStringLiteral("configuration.json"));
    AtomicFileWriter::write(target, "old contents");

    const QByteArray large(64 * 1024, 'x');
    {
        FileSizeLimit limit(4096);
        EXPECT_THROW(AtomicFileWriter::write(target, large), FileError);
    }
    EXPECT_EQ(readAll(target), QByteArray("old contents"));
    EXPECT_EQ(entries(root.path()), QStringList{QStringLiteral("configuration.json")});
}

// The rename fails because the target is a non-empty folder. The error reports the "replace" step,
// and only the folder remains.
TEST(AtomicFileWriter, AFailedRenameRemovesTheTemporaryFile)
{
    QTemporaryDir root;
    // A non-empty folder cannot be replaced by a file.
    const QString target = root.filePath(QStringLiteral("occupied"));
    QDir().mkpath(target + QStringLiteral("/inner"));
    try {
        AtomicFileWriter::write(target, "data");
        FAIL() << "the write should fail";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), QStringLiteral("replace"));
        EXPECT_EQ(error.path(), target); // the target, not the temporary file
        EXPECT_FALSE(error.description().isEmpty());
    }
    EXPECT_EQ(entries(root.path()), QStringList{QStringLiteral("occupied")});
}

// The user chose the target; the hidden temporary file beside it means nothing to them.
TEST(AtomicFileWriter, FailuresNameTheTargetNotTheTemporaryFile)
{
    // A size limit of 0 means none is applied. The optional limit lives only for one pass of the
    // loop.
    QTemporaryDir root;
    struct Case {
        const char* name;
        QString target;
        qint64 sizeLimit;
    };
    const std::vector<Case> cases = {
        // No file can be created there, not even by root.
        {"a folder that takes no new file", QStringLiteral("/proc/varnulo-export.json"), 0},
        {"a write the size limit cuts short", root.filePath(QStringLiteral("export.json")), 4096},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::optional<FileSizeLimit> limit;
        if (entry.sizeLimit > 0) {
            limit.emplace(entry.sizeLimit);
        }
        try {
            AtomicFileWriter::write(entry.target, QByteArray(64 * 1024, 'x'));
            ADD_FAILURE() << "the write should fail";
        } catch (const FileError& error) {
            EXPECT_EQ(error.path(), entry.target);
            EXPECT_TRUE(error.description().contains(entry.target)) << error.description().toStdString();
            // No part of the temporary file's name may leak into the message.
            EXPECT_FALSE(error.description().contains(QStringLiteral(".tmp"))) << error.description().toStdString();
        }
    }
}

// The path "blocker" is a file, so neither creating a folder below it nor ensuring it as a folder
// can succeed.
TEST(AtomicFileWriter, AFileInThePlaceOfAFolderFails)
{
    QTemporaryDir root;
    const QString blocker = root.filePath(QStringLiteral("blocker"));
    AtomicFileWriter::write(blocker, "not a folder");
    EXPECT_THROW(AtomicFileWriter::write(blocker + QStringLiteral("/inner/file"), "x"), FileError);
    EXPECT_THROW(AtomicFileWriter::ensureFolder(blocker), FileError);
}

// Each call appends whole records. Like write, it creates missing folders with 0700 and the file
// with 0600.
TEST(AtomicFileWriter, AppendRecordAddsWholeRecordsToAPrivateFile)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("logs/day.log"));
    AtomicFileWriter::appendRecord(path, "one\n");
    AtomicFileWriter::appendRecord(path, "two\n");
    EXPECT_EQ(readAll(path), QByteArray("one\ntwo\n"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(root.filePath(QStringLiteral("logs"))), 0700u);
}

TEST(AtomicFileWriter, AnAppendThatDoesNotFitFailsInsteadOfReportingSuccess)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("day.log"));
    AtomicFileWriter::appendRecord(path, "kept\n");
    // The file already holds 5 bytes, so appending 100 more exceeds the 16-byte limit and must
    // throw rather than write part of the record.
    FileSizeLimit limit(16);
    EXPECT_THROW(AtomicFileWriter::appendRecord(path, QByteArray(100, 'y')), FileError);
}

// The two halves of the write, as the store uses them to prepare its backup beside the primary.
namespace {

// SetUp writes "old" into the target, so each test can check whether the target changed.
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
    // This is initialised from root, so root must stay declared first.
    QString target = root.filePath(QStringLiteral("configuration.json"));
};

} // namespace

TEST_F(PreparedFileReplacementTest, TheTargetChangesOnlyWhenTheMovedPreparationCommits)
{
    // prepare writes the new content into a hidden temporary named after the target plus an
    // uppercase UUID, and leaves the target untouched until commit.
    std::optional<PreparedFileReplacement> first = PreparedFileReplacement::prepare(target, "new");
    const QString temporary = first->temporaryPath();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.configuration\\.json\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.tmp$"))
                    .match(QFileInfo(temporary).fileName())
                    .hasMatch())
        << temporary.toStdString();
    EXPECT_EQ(readAll(temporary), QByteArray("new"));
    EXPECT_EQ(readAll(target), QByteArray("old"));

    // Moving transfers the temporary; resetting the moved-from optional must not delete it.
    PreparedFileReplacement moved = std::move(*first);
    first.reset(); // the moved-from preparation owns nothing any more
    EXPECT_TRUE(QFile::exists(temporary));

    moved.commit();
    EXPECT_EQ(readAll(target), QByteArray("new"));
    EXPECT_EQ(entries(root.path()), QStringList{QStringLiteral("configuration.json")});
}

// Assigning into "replaced" deletes the temporary it held, so the folder shows the target and one
// temporary (2 entries). At the end of the scope the uncommitted preparation removes its own file.
TEST_F(PreparedFileReplacementTest, ADroppedPreparationLeavesTheTargetAndNoTemporaryFile)
{
    {
        PreparedFileReplacement dropped = PreparedFileReplacement::prepare(target, "never used");
        PreparedFileReplacement replaced = PreparedFileReplacement::prepare(target, "also never used");
        replaced = std::move(dropped); // assignment drops what `replaced` held
        EXPECT_EQ(entries(root.path()).size(), 2);
    }
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(entries(root.path()), QStringList{QStringLiteral("configuration.json")});
}
