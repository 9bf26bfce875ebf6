#include "Support/JsonTextWriter.h"

namespace varnulo {

QByteArray JsonTextWriter::write(const QJsonObject& object, QJsonDocument::JsonFormat format)
{
    QByteArray text = QJsonDocument(object).toJson(format);
    // Outside strings the writer emits ASCII only, so these bytes are always inside a string.
    return text.replace(QByteArrayLiteral("\xEF\xBB\xBF"), QByteArrayLiteral("\\ufeff"));
}

} // namespace varnulo
