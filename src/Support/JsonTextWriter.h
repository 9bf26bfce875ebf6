#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace varnulo {

// JSON text that Qt's reader gives back unchanged. Qt's writer emits U+FEFF as raw UTF-8, and
// Qt's reader drops that character at the start of any string, so it is written escaped.
// (Lone surrogates are already escaped by Qt's writer and read back as they were.)
class JsonTextWriter {
public:
    static QByteArray write(const QJsonObject& object, QJsonDocument::JsonFormat format);
    // One string as a JSON string literal, quotes included, escaped as `write` escapes it.
    static QByteArray quoted(const QString& text);
};

} // namespace varnulo
