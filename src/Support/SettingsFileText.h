#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

namespace varnulo {

// Sets keys in the text of an INI settings file without rewriting the rest: comments, blank lines,
// the order of lines, other sections and keys of the user's own stay byte for byte. Lines are
// taken as QSettings' INI reader takes them: a quote runs on over line ends, a backslash carries
// the next character (a line end too), an unquoted ";" ends a key's line and starts a comment, a
// "\r" ends a line as "\n" does. A key belongs to the general section: the lines before the first
// section header and those under a "[General]" header (any letter case).
// Whether QSettings reads the result as meant is for the caller to check: the text may hold
// something this reading does not foresee.
class SettingsFileText {
public:
    // Replaces `length` bytes at `offset` of the old text by `text` (an insertion when 0).
    struct Edit {
        qsizetype offset = 0;
        qsizetype length = 0;
        QByteArray text;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    struct Candidate {
        QByteArray text;
        // In ascending order of offset, none overlapping.
        QList<Edit> edits;
    };

    // The texts that give each key (letters and digits) its value (already in the file's form, see
    // `encodedValue`), best first. The line QSettings takes a key from gets the new value in place
    // of the old one; what followed the value on its line stays. A key no line sets is added: after
    // the general section's last key, else straight after its header, else with a header of its
    // own at the top. Each candidate places the added keys differently; all edit the same lines.
    // None when a value to change runs on over a line end (an open quote, a backslash at the end):
    // whatever it ran over is the user's, and no new value can take its place.
    static QList<Candidate> candidates(const QByteArray& text, const QList<std::pair<QString, QByteArray>>& values);

    // `value` as QSettings writes it into an INI file: bytes (QByteArray) as "@ByteArray(...)",
    // anything else as its text, escaped and quoted where QSettings would.
    static QByteArray encodedValue(const QVariant& value);

    static QByteArray applied(const QByteArray& text, const QList<Edit>& edits);
};

} // namespace varnulo
