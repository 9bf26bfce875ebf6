#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace varnulo {

// Sets keys in the text of an INI settings file as QSettings reads it, without rewriting the rest:
// comments, blank lines, the order of lines, other sections and keys of the user's own stay as
// they were, byte for byte. A key belongs to the general section: the lines before the first
// section header, and those under a "[General]" header (any letter case).
class SettingsFileText {
public:
    // Each key gets its value: every line of the general section that sets the key is given the
    // value in place; a key that no line sets is added where the general section ends. `value` is
    // written as it is: a plain word or number, as QSettings writes booleans, integers and such text.
    static QByteArray withValues(const QByteArray& text, const QList<std::pair<QString, QString>>& values);
};

} // namespace varnulo
