/*
 * Finds where a string token ends and decodes it, by Latin-1 for plain tokens and by Qt's reader
 * otherwise.
 */
#include "Support/JsonStringToken.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace varnulo {

qsizetype JsonStringToken::end(const QByteArray& json, qsizetype begin, bool* plain)
{
    *plain = true;
    for (qsizetype i = begin + 1; i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '"') {
            return i + 1;
        }
        if (c == '\\') {
            *plain = false;
            // Skips the escaped character, so that \" does not end the token.
            ++i;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            *plain = false;
        }
    }
    return -1;
}

QString JsonStringToken::decode(const QByteArray& json, qsizetype begin, qsizetype end, bool plain)
{
    if (plain) {
        return QString::fromLatin1(json.constData() + begin + 1, end - begin - 2);
    }
    // The brackets make the token a document Qt's reader accepts; its first element is the decoded
    // string.
    const QByteArray wrapped = '[' + json.mid(begin, end - begin) + ']';
    return QJsonDocument::fromJson(wrapped).array().at(0).toString();
}

} // namespace varnulo
