#pragma once

#include <QByteArray>
#include <QString>

namespace varnulo {

// The pieces of JSON text that the scanners walking a document's text themselves share: white
// space, and string tokens with their escapes.
class JsonStringToken {
public:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // Past the closing quote of the string token that starts at `begin`; -1 when it never closes.
    // `plain` tells whether the token is ASCII without escapes.
    static qsizetype end(const QByteArray& json, qsizetype begin, bool* plain);
    // The token from `begin` to `end` decoded exactly as Qt's reader decodes it (escapes, UTF-8),
    // so that a key compares as it compares, and matches the one it keeps.
    static QString decode(const QByteArray& json, qsizetype begin, qsizetype end, bool plain);
};

} // namespace varnulo
