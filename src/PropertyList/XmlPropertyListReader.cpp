/*
 * Builds a libplist tree from XML with QXmlStreamReader and a stack of open containers instead of
 * recursion. read walks the tokens. Dict and array start tags make nodes that place attaches to
 * the innermost open container or makes the root. Key tags arm the dictionary's pending key, and
 * other elements become scalars through scalarNode. Each node is attached as soon as it exists, so
 * the root holder alone frees a partly built tree when reading fails.
 */
#include "PropertyList/XmlPropertyListReader.h"

#include "PropertyList/PlistHolder.h"
#include "PropertyList/PlistInteger.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace varnulo {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

// Negative text is stored through plist_new_uint as the same 64 bits, so "-5" reads back as -5.
// Other text goes to PlistInteger, so values above 2^63-1 stay unsigned. Text neither parse
// accepts, such as "1.5", gives nullopt.
std::optional<plist_t> integerNode(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    if (trimmed.startsWith(QLatin1Char('-'))) {
        const qlonglong value = trimmed.toLongLong(&ok);
        if (ok) {
            return plist_new_uint(static_cast<uint64_t>(value));
        }
    } else {
        const qulonglong value = trimmed.toULongLong(&ok);
        if (ok) {
            return PlistInteger::unsignedNode(value);
        }
    }
    return std::nullopt;
}

std::optional<plist_t> realNode(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return plist_new_real(value);
}

std::optional<plist_t> dateNode(const QString& text)
{
    const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!date.isValid()) {
        return std::nullopt;
    }
    // For 2001-01-02T00:00:00Z this is 86400. Dates outside the 32-bit second range that
    // plist_new_date takes give nullopt.
    const qint64 seconds = referenceDate.secsTo(date);
    if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return plist_new_date(static_cast<int32_t>(seconds), 0);
}

std::optional<plist_t> dataNode(const QString& text)
{
    QByteArray encoded = text.toLatin1();
    // Base64 in a data element may wrap across lines. Whitespace is removed before a strict
    // decode, and any other stray character fails it.
    encoded.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return plist_new_data(decoded.decoded.constData(), static_cast<uint64_t>(decoded.decoded.size()));
}

// A value that holds no other value; nullopt for an unknown element or unreadable text.
std::optional<plist_t> scalarNode(QXmlStreamReader& xml)
{
    const QString name = xml.name().toString();
    // Reading the text consumes the end tag; a child element inside a scalar sets the reader's
    // error.
    const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml.hasError()) {
        return std::nullopt;
    }
    if (name == QLatin1String("string")) {
        return plist_new_string(text.toUtf8().constData());
    }
    if (name == QLatin1String("integer")) {
        return integerNode(text);
    }
    if (name == QLatin1String("real")) {
        return realNode(text);
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        return plist_new_bool(name == QLatin1String("true") ? 1 : 0);
    }
    if (name == QLatin1String("date")) {
        return dateNode(text);
    }
    if (name == QLatin1String("data")) {
        return dataNode(text);
    }
    return std::nullopt;
}

} // namespace

plist_t XmlPropertyListReader::read(const QByteArray& bytes, int depthLimit)
{
    struct Container {
        plist_t node;
        bool dictionary;
        std::optional<QByteArray> key; // a dictionary's key still waiting for its value
    };
    QXmlStreamReader xml(bytes);
    PlistHolder root;
    std::vector<Container> open;
    bool failed = false;

    // Hands a new value to the container it belongs in; false when it belongs nowhere.
    const auto place = [&](plist_t value) {
        // place takes ownership of `value`: it is attached, becomes the root or is freed, so
        // callers never free it.
        if (open.empty()) {
            if (root) {
                plist_free(value);
                return false; // a second top value
            }
            root.reset(value);
            return true;
        }
        Container& parent = open.back();
        if (!parent.dictionary) {
            plist_array_append_item(parent.node, value);
            return true;
        }
        if (!parent.key) {
            plist_free(value);
            return false; // a value without its key
        }
        plist_dict_set_item(parent.node, parent.key->constData(), value);
        parent.key.reset();
        return true;
    };

    while (!failed && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            // A plist tag is skipped only before any value. Anywhere else it falls through to
            // scalarNode as an unknown element and fails.
            if (name == QLatin1String("plist") && open.empty() && !root) {
                continue; // the usual wrapper around the top value
            }
            if (name == QLatin1String("key")) {
                const QString key = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                // A key fails outside a dictionary or while the previous key still waits, as with
                // two keys in a row.
                failed = xml.hasError() || open.empty() || !open.back().dictionary || open.back().key.has_value();
                if (!failed) {
                    open.back().key = key.toUtf8();
                }
                continue;
            }
            const bool dictionary = name == QLatin1String("dict");
            if (dictionary || name == QLatin1String("array")) {
                // open.size() counts the enclosing containers, so depthLimit 1 admits a top array
                // but not an array inside it.
                if (static_cast<qsizetype>(open.size()) >= depthLimit) {
                    failed = true;
                    continue;
                }
                plist_t node = dictionary ? plist_new_dict() : plist_new_array();
                // The new container is attached before it is pushed, so its children land inside a
                // node already owned by the tree.
                failed = !place(node);
                if (!failed) {
                    open.push_back({node, dictionary, std::nullopt});
                }
                continue;
            }
            const std::optional<plist_t> value = scalarNode(xml);
            failed = !value || !place(*value);
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = xml.name();
            if (name == QLatin1String("dict") || name == QLatin1String("array")) {
                // Closing a dictionary while a key still waits for its value fails. Other end
                // tags, plist's among them, are ignored.
                failed = open.empty() || open.back().key.has_value();
                if (!failed) {
                    open.pop_back();
                }
            }
        }
    }
    // Unclosed containers or an XML error give null, and root frees whatever was built. A document
    // with no value also gives null, since root was never set.
    if (failed || xml.hasError() || !open.empty()) {
        return nullptr;
    }
    return static_cast<plist_t>(root.release());
}

} // namespace varnulo
