#include "Support/JsonTextWriter.h"

#include <QJsonArray>

namespace varnulo {

QByteArray JsonTextWriter::write(const QJsonObject& object, QJsonDocument::JsonFormat format)
{
    QByteArray text = QJsonDocument(object).toJson(format);
    // Outside strings the writer emits ASCII only, so these bytes are always inside a string.
    return text.replace(QByteArrayLiteral("\xEF\xBB\xBF"), QByteArrayLiteral("\\ufeff"));
}

QByteArray JsonTextWriter::quoted(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The array's brackets go; what stands between them is the string literal.
    return array.mid(1, array.size() - 2).replace(QByteArrayLiteral("\xEF\xBB\xBF"), QByteArrayLiteral("\\ufeff"));
}

} // namespace varnulo
