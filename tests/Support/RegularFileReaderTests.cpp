#include "Support/FileError.h"
#include "Support/RegularFileReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/stat.h>

namespace varnulo::test {
namespace {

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
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

// What each kind of file gives, with and without throwing; a FIFO without a writer must be refused
// at once, never wait for one.
TEST_F(RegularFileReaderTest, ReadsOnlyBoundedRegularFilesAndSaysWhyNot)
{
    const struct {
        const char* name;
        qint64 maximumSize;
        std::optional<QByteArray> bytes;
        QString reason;
        int errorNumber;
    } cases[] = {
        {"eight", 8, QByteArray("12345678"), {}, 0},
        {"eight", 7, std::nullopt, QStringLiteral("too large"), 0},
        {"folder", 8, std::nullopt, QStringLiteral("not regular"), 0},
        {"fifo", 8, std::nullopt, QStringLiteral("not regular"), 0},
        {"absent", 8, std::nullopt, QString::fromLocal8Bit(std::strerror(ENOENT)), ENOENT},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString file = path(QString::fromLatin1(entry.name));
        EXPECT_EQ(RegularFileReader::read(file, entry.maximumSize), entry.bytes) << entry.name;
        try {
            const QByteArray bytes = RegularFileReader::readOrThrow(file, entry.maximumSize, refusals);
            EXPECT_EQ(std::optional<QByteArray>(bytes), entry.bytes) << entry.name;
        } catch (const FileError& error) {
            EXPECT_FALSE(entry.bytes) << entry.name;
            EXPECT_EQ(error.path(), file);
            EXPECT_EQ(error.errorNumber(), entry.errorNumber) << entry.name;
            EXPECT_EQ(error.description(), QStringLiteral("Could not read \u201C%1\u201D: %2.").arg(file, entry.reason))
                << entry.name;
        }
    }
}

TEST_F(RegularFileReaderTest, AFolderCanFailWithTheSystemsOwnReason)
{
    const RegularFileReader::Refusals folderAsSystemError{QStringLiteral("not regular"), QStringLiteral("too large"), true};
    try {
        RegularFileReader::readOrThrow(path(QStringLiteral("folder")), 8, folderAsSystemError);
        ADD_FAILURE() << "a folder was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EISDIR);
    }
    EXPECT_THROW(RegularFileReader::readOrThrow(path(QStringLiteral("fifo")), 8, folderAsSystemError), FileError);
}

} // namespace
} // namespace varnulo::test
