/*
 * Checks that HostDiscoveryPlatform::readPreferencesFile gives a parsed root only for a bounded,
 * regular property-list file, whether reached directly or through a symlink. Every other case must
 * give a null root and an error naming both the path and the reason. Each case builds its own file
 * in one temporary folder, then reads it. A readable case is checked for the
 * SpacesDisplayConfiguration key; a refused case is checked for its reason text.
 */
#include "DiscoveryProbe/Host/HostDiscoveryPlatform.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace varnulo {
namespace {

// A minimal property list whose root dictionary holds the one key the readable cases look for.
const QByteArray preferences = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>SpacesDisplayConfiguration</key><dict/></dict></plist>
)";

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Succeeds only when the open works and every byte is written, so a short write fails the
    // case's setup ASSERT instead of leaving a half file to be read.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The probe reads the Spaces preferences file as a bounded regular file: a FIFO or a device in its
// place answers at once instead of hanging the probe, a huge file is not loaded, and a link to the
// real file is followed, as the user may keep it elsewhere.
TEST(HostPreferencesFileTest, ReadsOnlyABoundedRegularFileAndSaysWhyNot)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The symlink case points at this copy, whose name no case uses, so it is never overwritten by
    // a case's own file.
    const QString saved = folder.filePath(QStringLiteral("saved.plist"));
    ASSERT_TRUE(write(saved, preferences));

    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        bool read;
        const char* reason;
    } cases[] = {
        {"regular file", [](const QString& path) { return write(path, preferences); }, true, nullptr},
        {"link to the file", [&saved](const QString& path) { return QFile::link(saved, path); }, true, nullptr},
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, false,
         "it is not a regular file"},
        {"link to the zero device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); }, false,
         "it is not a regular file"},
        {"oversize", [](const QString& path) {
             QFile file(path);
             // Real content is written first and then resize grows the file to one byte past the
             // limit, so size is the reason the read must report.
             return file.open(QIODevice::WriteOnly) && file.write(preferences) > 0
                 && file.resize(HostDiscoveryPlatform::maximumPreferencesFileBytes + 1);
         }, false, "it is too large to be a preferences file"},
        {"absent", [](const QString&) { return true; }, false, "does not exist"},
        {"no property list", [](const QString& path) { return write(path, "plain text"); }, false, "is not a property list"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each file is named after its case, so every case gets its own path and the error text
        // can be matched against that exact path.
        const QString path = folder.filePath(QString::fromLatin1(entry.name));
        ASSERT_TRUE(entry.make(path));
        const PropertyListFileRead read = HostDiscoveryPlatform::readPreferencesFile(path);
        if (entry.read) {
            ASSERT_TRUE(read.root);
            EXPECT_TRUE(read.root->toMap().contains(QStringLiteral("SpacesDisplayConfiguration")));
            EXPECT_TRUE(read.errorDescription.isEmpty());
        } else {
            EXPECT_FALSE(read.root);
            // The streamed description prints the actual message whenever a path or reason check
            // fails.
            EXPECT_TRUE(read.errorDescription.contains(path)) << read.errorDescription.toStdString();
            EXPECT_TRUE(read.errorDescription.contains(QString::fromLatin1(entry.reason))) << read.errorDescription.toStdString();
        }
    }
}

} // namespace
} // namespace varnulo
