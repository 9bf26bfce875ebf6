#pragma once

#include "Support/SettingsFileReading.h"
#include "Support/SettingsFileText.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace varnulo {

// Gives keys of an INI settings file that a user may edit by hand their values, changing nothing
// else: every program of the project that writes such a file goes through here. Under QSettings'
// own lock it reads the text, edits it in place (SettingsFileText), and replaces the file only
// with a text that QSettings reads back with every other key as before and these as written;
// each place for added keys is tried in turn. A link is written through, and the file keeps its
// mode (a new one is made 0600).
class SettingsFileWriter {
public:
    struct Value {
        // A key of the general section, letters and digits.
        QString key;
        // Text (QString; a boolean or a number is written as its text) or bytes (QByteArray). A
        // line that QSettings already reads as this value stays as it is (quotes, spacing, comment).
        QVariant value;
    };

    struct Result {
        // Why the file does not hold the values; none when it does.
        std::optional<QString> failure;
        // The file's text now, when it holds them.
        QByteArray text;
        // What changed in the old text (empty when nothing had to).
        QList<SettingsFileText::Edit> edits;
    };

    // How long a write waits for another program that holds the file's lock.
    static constexpr int lockWaitMilliseconds = 2000;

    // The file at `path` (read when it is a regular file of at most `maximumSize` bytes) given
    // `values`. A file that holds them all already is left untouched.
    static Result write(const QString& path, const QList<Value>& values, qint64 maximumSize);

    // Whether QSettings' reading `after` of a text holds `values` and otherwise what `before` held.
    static bool readsBack(const SettingsFileReading::Values& before, const SettingsFileReading::Values& after,
                          const QList<Value>& values);
};

} // namespace varnulo
