/*
 * Reads the window server's managed-display payload, a libplist tree, into SkyLightDisplaySpaces
 * records. readDisplays checks the top-level shape and throws for a null or misshapen payload.
 * readDisplay then takes each display's identifier, current Space and Space list, and per-Space
 * fields come from managedSpaceID, spaceUUID and spaceKind. Those rest on lenient scalar readers
 * that accept integer, real or decimal-string nodes and give none for anything they cannot
 * represent, so a bad field yields an empty value rather than an error.
 */
#include "SpaceInventory/SkyLightPayloadReader.h"

#include "SpaceInventory/SkyLightClientError.h"
#include "Support/JsonReader.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace varnulo {

namespace {

// Gives null for a non-dictionary parent, so lookups can be chained on missing or wrong-typed
// nodes without checking each level.
plist_t dictionaryItem(plist_t dictionary, const char* key)
{
    if (!SkyLightPayloadReader::isDictionary(dictionary)) {
        return nullptr;
    }
    return plist_dict_get_item(dictionary, key);
}

// libplist keeps every integer as 64 raw bits; a value above the signed range is either a large
// unsigned number or a negative one, which only the node's own rendering tells apart.
struct IntegerNode {
    bool negative = false;
    quint64 magnitudeBits = 0; // the raw bits
};

// Returns the raw 64 bits. Only when they exceed qint64's max is the sign decided, by rendering a
// copy to XML and looking for a minus sign inside the integer element; anything at or below the
// max counts as non-negative.
std::optional<IntegerNode> integerNode(plist_t value)
{
    if (!value || plist_get_node_type(value) != PLIST_UINT) {
        return std::nullopt;
    }
    uint64_t bits = 0;
    plist_get_uint_val(value, &bits);
    IntegerNode node{false, bits};
    if (bits > static_cast<uint64_t>(std::numeric_limits<qint64>::max())) {
        PlistHolder copy(plist_copy(value));
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(copy.get(), &xml, &length);
        // If rendering yields nothing, the value stays treated as a large unsigned number.
        if (xml) {
            node.negative = QByteArray(xml, static_cast<qsizetype>(length)).contains("<integer>-");
            std::free(xml);
        }
    }
    return node;
}

std::optional<double> realValue(plist_t value)
{
    if (!value || plist_get_node_type(value) != PLIST_REAL) {
        return std::nullopt;
    }
    double number = 0;
    plist_get_real_val(value, &number);
    return number;
}

// Digits with an optional leading sign; converted only when the value fits.
std::optional<quint64> parseDecimalMagnitude(QStringView digits)
{
    // Empty text, including a lone sign the caller has already stripped, gives none.
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    quint64 result = 0;
    for (const QChar c : digits) {
        // Any non-digit, including a sign or whitespace, rejects the whole string.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        const quint64 digit = static_cast<quint64>(c.unicode() - '0');
        // Checks for overflow before multiplying. For example, with result 1844674407370955161 and
        // digit 6, (max - 6) / 10 is 1844674407370955160, so the digit is refused rather than
        // wrapping; digit 5 would be accepted, giving the quint64 max.
        if (result > (std::numeric_limits<quint64>::max() - digit) / 10) {
            return std::nullopt;
        }
        result = result * 10 + digit;
    }
    return result;
}

} // namespace

bool SkyLightPayloadReader::isDictionary(plist_t value)
{
    return value && plist_get_node_type(value) == PLIST_DICT;
}

bool SkyLightPayloadReader::isArray(plist_t value)
{
    return value && plist_get_node_type(value) == PLIST_ARRAY;
}

std::optional<QString> SkyLightPayloadReader::stringValue(plist_t value)
{
    if (!value || plist_get_node_type(value) != PLIST_STRING) {
        return std::nullopt;
    }
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(value, &length);
    // A string node with a null text pointer gives an empty string, not none.
    if (!text) {
        return QString();
    }
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

QString SkyLightPayloadReader::typeName(plist_t value)
{
    if (!value) {
        return QStringLiteral("nil");
    }
    // Maps libplist node types to Foundation-style class names for error text; integers and reals
    // both report NSNumber.
    switch (plist_get_node_type(value)) {
    case PLIST_BOOLEAN:
        return QStringLiteral("NSBoolean");
    case PLIST_UINT:
    case PLIST_REAL:
        return QStringLiteral("NSNumber");
    case PLIST_STRING:
    case PLIST_KEY:
        return QStringLiteral("NSString");
    case PLIST_ARRAY:
        return QStringLiteral("NSArray");
    case PLIST_DICT:
        return QStringLiteral("NSDictionary");
    case PLIST_DATE:
        return QStringLiteral("NSDate");
    case PLIST_DATA:
        return QStringLiteral("NSData");
    default:
        return QStringLiteral("NSObject");
    }
}

std::optional<quint64> SkyLightPayloadReader::unsignedValue(plist_t value)
{
    if (const auto integer = integerNode(value)) {
        // A negative integer node has no unsigned value.
        if (integer->negative) {
            return std::nullopt;
        }
        return integer->magnitudeBits;
    }
    if (const auto real = realValue(value)) {
        // Non-finite or out-of-range numbers have no integer value.
        const double whole = std::trunc(*real);
        // Negative reals are refused even when they would truncate to 0, for example -0.5.
        // 18446744073709551616.0 is 2^64, so any whole part from 2^64 up is refused.
        if (!std::isfinite(*real) || *real < 0.0 || whole >= 18446744073709551616.0) {
            return std::nullopt;
        }
        return static_cast<quint64>(whole);
    }
    if (const auto text = stringValue(value)) {
        QStringView digits(*text);
        // Only a plus sign is stripped; "-5" reaches parseDecimalMagnitude with its minus and is
        // refused.
        if (digits.startsWith(QLatin1Char('+'))) {
            digits = digits.mid(1);
        }
        return parseDecimalMagnitude(digits);
    }
    return std::nullopt;
}

std::optional<qint64> SkyLightPayloadReader::integerValue(plist_t value)
{
    if (const auto integer = integerNode(value)) {
        if (integer->negative) {
            // The cast reads the 64 bits as signed; for example, all bits set becomes -1.
            return static_cast<qint64>(integer->magnitudeBits);
        }
        // Non-negative magnitudes above qint64's max cannot be represented and give none.
        if (integer->magnitudeBits > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(integer->magnitudeBits);
    }
    if (const auto real = realValue(value)) {
        const double whole = std::trunc(*real);
        // Truncates toward zero and then requires the result to fall within [-2^63, 2^63); for
        // example, 3.9 gives 3 and -3.9 gives -3.
        if (!std::isfinite(*real) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<qint64>(whole);
    }
    if (const auto text = stringValue(value)) {
        QStringView digits(*text);
        bool negative = false;
        // One leading sign is accepted; a second sign is left for parseDecimalMagnitude to refuse.
        if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
            negative = digits.front() == QLatin1Char('-');
            digits = digits.mid(1);
        }
        const auto magnitude = parseDecimalMagnitude(digits);
        if (!magnitude) {
            return std::nullopt;
        }
        constexpr quint64 maxPositive = static_cast<quint64>(std::numeric_limits<qint64>::max());
        if (negative) {
            // A negative magnitude may be one more than the positive max: "-9223372036854775808"
            // maps to qint64 min, which negating the magnitude as qint64 could not produce.
            if (*magnitude > maxPositive + 1) {
                return std::nullopt;
            }
            return *magnitude == maxPositive + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(*magnitude);
        }
        if (*magnitude > maxPositive) {
            return std::nullopt;
        }
        return static_cast<qint64>(*magnitude);
    }
    return std::nullopt;
}

std::optional<ManagedSpaceID> SkyLightPayloadReader::managedSpaceID(plist_t dictionary)
{
    if (!isDictionary(dictionary)) {
        return std::nullopt;
    }
    // ManagedSpaceID wins when readable; id64 is tried only when ManagedSpaceID is missing or
    // unreadable, for example negative.
    if (const auto value = unsignedValue(dictionaryItem(dictionary, "ManagedSpaceID"))) {
        return ManagedSpaceID{*value};
    }
    if (const auto value = unsignedValue(dictionaryItem(dictionary, "id64"))) {
        return ManagedSpaceID{*value};
    }
    return std::nullopt;
}

std::optional<SpaceUUID> SkyLightPayloadReader::spaceUUID(plist_t dictionary)
{
    // An empty uuid string falls through to the name check; a non-dictionary argument gives none
    // through dictionaryItem.
    if (const auto uuid = stringValue(dictionaryItem(dictionary, "uuid")); uuid && !uuid->isEmpty()) {
        return SpaceUUID{*uuid};
    }
    if (const auto name = stringValue(dictionaryItem(dictionary, "name"));
        name && name->size() == 36 && JsonReader::parseUuid(*name)) {
        // The length check keeps out a trailing line break, which the pattern's '$' lets through.
        return SpaceUUID{*name};
    }
    return std::nullopt;
}

SpaceKind SkyLightPayloadReader::spaceKind(plist_t dictionary)
{
    // Fullscreen is checked first, so a Space with both a TileLayoutManager dictionary and type 0
    // counts as fullscreen.
    if (isDictionary(dictionaryItem(dictionary, "TileLayoutManager"))) {
        return SpaceKind::fullscreen;
    }
    // A missing or unreadable type makes the optional unequal to 0, giving unknown; a type of "0"
    // as text or 0.0 as a real also counts as regular.
    if (integerValue(dictionaryItem(dictionary, "type")) == 0) {
        return SpaceKind::regularDesktop;
    }
    return SpaceKind::unknown;
}

std::optional<SkyLightDisplaySpaces> SkyLightPayloadReader::readDisplay(plist_t dictionary)
{
    const auto identifier = stringValue(dictionaryItem(dictionary, "Display Identifier"));
    // A display without a textual identifier gives none, and readDisplays leaves it out.
    if (!identifier) {
        return std::nullopt;
    }
    SkyLightDisplaySpaces display;
    display.displayIdentifier = DisplayUUID{*identifier};
    plist_t current = dictionaryItem(dictionary, "Current Space");
    // A missing or non-dictionary Current Space leaves both current fields empty.
    if (isDictionary(current)) {
        display.currentManagedSpaceID = managedSpaceID(current);
        display.currentSpaceUUID = spaceUUID(current);
    }
    plist_t spaces = dictionaryItem(dictionary, "Spaces");
    if (isArray(spaces)) {
        const uint32_t count = plist_array_get_size(spaces);
        // The Space list is used only if every element is a dictionary; one element of another
        // type leaves the display with no Spaces at all, rather than a list with gaps.
        bool allDictionaries = true;
        for (uint32_t i = 0; i < count; ++i) {
            if (!isDictionary(plist_array_get_item(spaces, i))) {
                allDictionaries = false;
                break;
            }
        }
        if (allDictionaries) {
            display.spaces.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                plist_t space = plist_array_get_item(spaces, i);
                SkyLightSpace entry;
                entry.uuid = spaceUUID(space);
                entry.managedSpaceID = managedSpaceID(space);
                entry.kind = spaceKind(space);
                // The 1-based position in the full payload list; for example, the third element
                // gets 3. Entries are never skipped, so orders stay contiguous.
                entry.displayOrder = static_cast<qint64>(i) + 1;
                display.spaces.append(entry);
            }
        }
    }
    return display;
}

QList<SkyLightDisplaySpaces> SkyLightPayloadReader::readDisplays(plist_t payload)
{
    if (!payload) {
        throw SkyLightClientError::invalidPayload(QStringLiteral("CGSCopyManagedDisplaySpaces returned nil"));
    }
    // An empty array passes the shape check and yields an empty list.
    bool shaped = isArray(payload);
    const uint32_t count = shaped ? plist_array_get_size(payload) : 0;
    // The loop stops at the first non-dictionary element.
    for (uint32_t i = 0; shaped && i < count; ++i) {
        shaped = isDictionary(plist_array_get_item(payload, i));
    }
    if (!shaped) {
        // Names the top-level node's type, so a well-typed array with a bad element still reports
        // NSArray.
        throw SkyLightClientError::invalidPayload(QStringLiteral("Display payload type was ") + typeName(payload));
    }
    QList<SkyLightDisplaySpaces> displays;
    displays.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (auto display = readDisplay(plist_array_get_item(payload, i))) {
            displays.append(std::move(*display));
        }
    }
    return displays;
}

} // namespace varnulo
