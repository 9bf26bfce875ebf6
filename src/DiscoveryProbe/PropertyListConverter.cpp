/*
 * Converts a libplist node tree into QVariant values by recursion that starts at depth 0 in
 * toVariant. convert switches on the node type. It copies each leaf into a Qt type and frees the
 * buffer libplist returns. Arrays and dictionaries recurse with depth + 1 until maximumDepth.
 * Integers go through integerVariant, which chooses between a signed and an unsigned variant.
 */
#include "DiscoveryProbe/PropertyListConverter.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>

namespace varnulo {
namespace {

// libplist keeps every integer as 64 raw bits; above the signed range only the node's own
// rendering tells a large unsigned number from a negative one.
QVariant integerVariant(plist_t node)
{
    uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    // Both readings agree up to the signed maximum, so such values return as qint64 with no
    // further work.
    if (bits <= static_cast<uint64_t>(std::numeric_limits<qint64>::max())) {
        return QVariant::fromValue(static_cast<qint64>(bits));
    }
    // Above the signed maximum, a copy of the node is rendered to XML and freed at once, and the
    // text is searched for a minus sign. For example, all 64 bits set comes back as qint64 -1 if
    // the rendering is negative, and otherwise as quint64 18446744073709551615.
    plist_t copy = plist_copy(node);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(copy, &xml, &length);
    plist_free(copy);
    bool negative = false;
    // If the rendering yields nothing, the value falls through to the unsigned reading.
    if (xml) {
        negative = QByteArray(xml, static_cast<qsizetype>(length)).contains("<integer>-");
        std::free(xml);
    }
    if (negative) {
        return QVariant::fromValue(static_cast<qint64>(bits));
    }
    return QVariant::fromValue(static_cast<quint64>(bits));
}

QVariant convert(plist_t node, int depth)
{
    if (!node) {
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return QVariant(flag != 0);
    }
    case PLIST_UINT:
        return integerVariant(node);
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return QVariant(number);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        QString value = text ? QString::fromUtf8(text) : QString();
        std::free(text);
        return QVariant(value);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray value(bytes, static_cast<qsizetype>(length));
        std::free(bytes);
        return QVariant(value);
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Property-list dates count from 2001-01-01.
        const qint64 epochOffset = 978307200;
        // Microseconds are cut to whole milliseconds, so 1500 microseconds adds 1 ms.
        return QVariant(QDateTime::fromMSecsSinceEpoch((epochOffset + seconds) * 1000 + microseconds / 1000, Qt::UTC));
    }
    case PLIST_ARRAY: {
        // The root sits at depth 0, so any container at depth 64 or more becomes an absent value
        // instead of recursing. Leaves are never cut off this way.
        if (depth >= PropertyListConverter::maximumDepth) {
            return {};
        }
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(count));
        for (uint32_t index = 0; index < count; ++index) {
            list.append(convert(plist_array_get_item(node, index), depth + 1));
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        if (depth >= PropertyListConverter::maximumDepth) {
            return {};
        }
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // If no iterator can be made, the result is an empty map, not an absent value.
        if (!iterator) {
            return QVariant(map);
        }
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            // A null key marks the end of the dictionary.
            if (!key) {
                break;
            }
            // QVariantMap orders entries by key, and a repeated key keeps the later value.
            map.insert(QString::fromUtf8(key), convert(value, depth + 1));
            std::free(key);
        }
        std::free(iterator);
        return QVariant(map);
    }
    // Any node type not handled above gives an absent value.
    default:
        return {};
    }
}

} // namespace

QVariant PropertyListConverter::toVariant(const void* node)
{
    return convert(const_cast<plist_t>(node), 0);
}

} // namespace varnulo
