#pragma once

#include "Settings/CommandEdit.h"

#include <QString>

namespace varnulo {

// What the deleting keys remove from a command, found in the command itself: as a plain text editor
// holding the command would, with each line end one character ("\r\n" included) and no cuts of the
// command field's display in the way. Positions are command positions; the caller removes a
// selection itself. Characters and words are Qt's text cursor's (QTextLayout's boundaries).
class CommandEditing final {
public:
    // Backspace: the line end or the character (a whole surrogate pair) before `position`.
    static CommandEdit deleteBefore(const QString& command, int position);
    // Delete: the line end or the character (grapheme) at `position`.
    static CommandEdit deleteAfter(const QString& command, int position);
    // Ctrl+Backspace: the line end before `position`, or back to the start of the word.
    static CommandEdit deleteWordBefore(const QString& command, int position);
    // Ctrl+Delete: the line end at `position`, or on to the end of the word.
    static CommandEdit deleteWordAfter(const QString& command, int position);
    // Ctrl+K: from `anchor` to the end of the line that `position` is in.
    static CommandEdit deleteToLineEnd(const QString& command, int anchor, int position);
};

} // namespace varnulo
