/*
 * Exercises RegularFileReader on a fixture folder holding an eight-byte regular file, a folder, a
 * FIFO and three symbolic links: one to that file, one to /dev/zero and one to a name that does
 * not exist. Each case goes through read, which gives nothing on any refusal, and through
 * readOrThrow, which throws a FileError. That error carries the path, the errno (zero for the
 * reader's own refusals) and a description built from the Refusals texts. A /proc file checks that
 * the size bound holds during reading. A third Refusals field lets a folder fail with the system's
 * EISDIR.
 */
#include "Support/FileError.h"
#include "Support/RegularFileReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace varnulo::test {
namespace {

// These two reasons go into the descriptions; the cases expect them for a non-regular file and for
// an oversized one.
const RegularFileReader::Refusals refusals{QStringLiteral("not regular"), QStringLiteral("too large")};

class RegularFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile file(path(QStringLiteral("eight")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345678");
        file.close();
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder")));
        // Mode 0600, and no process in the test ever opens it for writing.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(path(QStringLiteral("eight")), path(QStringLiteral("link"))));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("zero"))));
        // `absent` is never created, so this link dangles.
        ASSERT_TRUE(QFile::link(path(QStringLiteral("absent")), path(QStringLiteral("dangling"))));
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

// What each kind of file gives, with and without throwing; a FIFO without a writer must be refused
// at once, never wait for one.
TEST_F(RegularFileReaderTest, ReadsOnlyBoundedRegularFilesAndSaysWhyNot)
{
    using Links = RegularFileReader::SymbolicLinks;
    // The eight-byte file is read with a maximumSize of 8 and is too large with 7, so a file
    // exactly at the bound passes. Refusing links rejects every symbolic link as not regular, even
    // a dangling one. Following a dangling link fails with ENOENT instead.
    const struct {
        const char* name;
        qint64 maximumSize;
        Links links;
        std::optional<QByteArray> bytes;
        QString reason;
        // Zero when the reader refuses on its own; the system's errno when opening fails, as with
        // ENOENT.
        int errorNumber;
    } cases[] = {
        {"eight", 8, Links::follow, QByteArray("12345678"), {}, 0},
        {"eight", 8, Links::refuse, QByteArray("12345678"), {}, 0},
        {"eight", 7, Links::follow, std::nullopt, QStringLiteral("too large"), 0},
        {"folder", 8, Links::follow, std::nullopt, QStringLiteral("not regular"), 0},
        {"fifo", 8, Links::follow, std::nullopt, QStringLiteral("not regular"), 0},
        {"fifo", 8, Links::refuse, std::nullopt, QStringLiteral("not regular"), 0},
        {"absent", 8, Links::follow, std::nullopt, QString::fromLocal8Bit(std::strerror(ENOENT)), ENOENT},
        {"absent", 8, Links::refuse, std::nullopt, QString::fromLocal8Bit(std::strerror(ENOENT)), ENOENT},
        {"link", 8, Links::follow, QByteArray("12345678"), {}, 0},
        {"link", 8, Links::refuse, std::nullopt, QStringLiteral("not regular"), 0},
        {"zero", 8, Links::follow, std::nullopt, QStringLiteral("not regular"), 0},
        {"zero", 8, Links::refuse, std::nullopt, QStringLiteral("not regular"), 0},
        {"dangling", 8, Links::follow, std::nullopt, QString::fromLocal8Bit(std::strerror(ENOENT)), ENOENT},
        {"dangling", 8, Links::refuse, std::nullopt, QStringLiteral("not regular"), 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.name) + (entry.links == Links::refuse ? ", links refused" : ", links followed"));
        const QString file = path(QString::fromLatin1(entry.name));
        // read and readOrThrow must agree: both give the bytes, or both refuse.
        EXPECT_EQ(RegularFileReader::read(file, entry.maximumSize, entry.links), entry.bytes);
        try {
            const QByteArray bytes = RegularFileReader::readOrThrow(file, entry.maximumSize, refusals, entry.links);
            EXPECT_EQ(std::optional<QByteArray>(bytes), entry.bytes);
        } catch (const FileError& error) {
            EXPECT_FALSE(entry.bytes);
            EXPECT_EQ(error.path(), file);
            EXPECT_EQ(error.errorNumber(), entry.errorNumber);
            // The curly quotes and the closing full stop are part of the description.
            EXPECT_EQ(error.description(), QStringLiteral("Could not read \u201C%1\u201D: %2.").arg(file, entry.reason));
        }
    }
}

// The bound holds for what is read, not only for the size the file reported when it was opened:
// /proc reports zero bytes for files that then give more, like a file that grows after the check.
TEST_F(RegularFileReaderTest, KeepsItsBoundWhileReading)
{
    const QString status = QStringLiteral("/proc/self/status");
    // A bound of 16 bytes is less than the file gives, so the read must stop and refuse rather
    // than trust the reported size.
    EXPECT_EQ(RegularFileReader::read(status, 16), std::nullopt);
    try {
        RegularFileReader::readOrThrow(status, 16, refusals);
        ADD_FAILURE() << "more than the bound was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Could not read \u201C%1\u201D: too large.").arg(status));
    }
    // Within its bound the same file is read whole.
    const auto whole = RegularFileReader::read(status, 1024 * 1024);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->startsWith("Name:"));
}

TEST_F(RegularFileReaderTest, AFolderCanFailWithTheSystemsOwnReason)
{
    // The third field asks for a folder to fail with the system's own error instead of the
    // not-regular refusal.
    const RegularFileReader::Refusals folderAsSystemError{QStringLiteral("not regular"), QStringLiteral("too large"), true};
    try {
        RegularFileReader::readOrThrow(path(QStringLiteral("folder")), 8, folderAsSystemError);
        ADD_FAILURE() << "a folder was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EISDIR);
    }
    // The flag covers folders only, so a FIFO is still refused.
    EXPECT_THROW(RegularFileReader::readOrThrow(path(QStringLiteral("fifo")), 8, folderAsSystemError), FileError);
}

} // namespace
} // namespace varnulo::test
