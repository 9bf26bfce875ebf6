/*
 * Walks raw JSON text with a visitor that builds the JSON pointer of each value as it goes and
 * keeps the literal of each number at a wanted pointer. exactUnsigned then reads such a literal as
 * a whole 64-bit unsigned value without going through a double, accepting the number forms Qt's
 * reader accepts, a bare leading or trailing point included.
 */
#include "Support/JsonNumberLiterals.h"

#include "Support/JsonStringToken.h"
#include "Support/JsonTextWalk.h"

#include <algorithm>
#include <vector>

namespace varnulo {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

QString JsonNumberLiterals::pointerKey(const QString& key)
{
    QString escaped = key;
    // Tilde is escaped before slash, else the ~1 made for a slash would turn into ~01; a/b~c gives
    // a~1b~0c.
    escaped.replace(QLatin1Char('~'), QLatin1String("~0"));
    escaped.replace(QLatin1Char('/'), QLatin1String("~1"));
    return escaped;
}

QHash<QString, QByteArray> JsonNumberLiterals::find(const QByteArray& json, const QSet<QString>& pointers)
{
    if (pointers.isEmpty()) {
        return {};
    }
    // Deeper values are never wanted, so their keys need no decoding.
    qsizetype deepest = 0;
    for (const QString& pointer : pointers) {
        deepest = std::max(deepest, pointer.count(QLatin1Char('/')));
    }

    class NumberFinder final : public JsonTextWalk::Visitor {
    public:
        NumberFinder(const QByteArray& json, const QSet<QString>& pointers, qsizetype deepest)
            : m_json(json), m_pointers(pointers), m_deepest(deepest)
        {
        }

        // Remembers the pointer's length at this container so each key, element and the close can
        // cut back to it.
        void open(bool) override { m_pointerLengths.push_back(m_pointer.size()); }
        void key(qsizetype begin, qsizetype end, bool plain) override
        {
            m_pointer.truncate(m_pointerLengths.back());
            m_pointer += QLatin1Char('/');
            // The stack holds one entry per open container, which is the depth this key's pointer
            // reaches; past the deepest wanted depth only the slash is added, so the pointer can
            // never match.
            if (static_cast<qsizetype>(m_pointerLengths.size()) <= m_deepest) {
                m_pointer += pointerKey(JsonStringToken::decode(m_json, begin, end, plain));
            }
        }
        void element(qsizetype index) override
        {
            m_pointer.truncate(m_pointerLengths.back());
            m_pointer += QLatin1Char('/') + QString::number(index);
        }
        void scalar(qsizetype begin, qsizetype end) override
        {
            // A number starts with a minus, a digit or a point, unlike a string, true, false or
            // null; insert overwrites, so a repeated key's last value stays.
            const char first = m_json.at(begin);
            if ((first == '-' || first == '.' || isDigit(first)) && m_pointers.contains(m_pointer)) {
                found.insert(m_pointer, m_json.mid(begin, end - begin));
            }
        }
        void close() override
        {
            m_pointer.truncate(m_pointerLengths.back());
            m_pointerLengths.pop_back();
        }

        QHash<QString, QByteArray> found;

    private:
        const QByteArray& m_json;
        const QSet<QString>& m_pointers;
        const qsizetype m_deepest;
        std::vector<qsizetype> m_pointerLengths;
        QString m_pointer;
    };

    NumberFinder finder(json, pointers, deepest);
    // A walk that fails gives nothing at all rather than what was found before the failure.
    if (!JsonTextWalk::walk(json, finder)) {
        return {};
    }
    return finder.found;
}

std::optional<quint64> JsonNumberLiterals::exactUnsigned(QByteArrayView literal)
{
    qsizetype i = 0;
    const qsizetype size = literal.size();
    const bool negative = i < size && literal.at(i) == '-';
    if (negative) {
        ++i;
    }
    QByteArray digits;
    const qsizetype integerStart = i;
    while (i < size && isDigit(literal.at(i))) {
        digits += literal.at(i++);
    }
    const qsizetype integerDigits = i - integerStart;
    // A leading zero is refused only in the integer part, as in 012; 0.5 passes.
    if (digits.size() > 1 && digits.at(0) == '0') {
        return std::nullopt;
    }
    // As Qt's reader reads them, either side of the point may be empty (".5", "5."), not both.
    qint64 fractionDigits = 0;
    if (i < size && literal.at(i) == '.') {
        ++i;
        while (i < size && isDigit(literal.at(i))) {
            digits += literal.at(i++);
            ++fractionDigits;
        }
    }
    if (integerDigits == 0 && fractionDigits == 0) {
        return std::nullopt;
    }
    // Beyond this bound an exponent only decides between "far too large" and "a fraction",
    // since no literal has that many digits.
    constexpr qint64 exponentBound = 1'000'000'000'000'000;
    qint64 exponent = 0;
    if (i < size && (literal.at(i) == 'e' || literal.at(i) == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < size && (literal.at(i) == '+' || literal.at(i) == '-')) {
            negativeExponent = literal.at(i) == '-';
            ++i;
        }
        const qsizetype exponentStart = i;
        while (i < size && isDigit(literal.at(i))) {
            // Clamped so a long exponent cannot overflow; the bound already exceeds any shift that
            // could still give a whole number in range.
            exponent = std::min(exponentBound, exponent * 10 + (literal.at(i++) - '0'));
        }
        if (i == exponentStart) {
            return std::nullopt;
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (i != size) {
        return std::nullopt;
    }

    qsizetype first = 0;
    // Zeros are dropped only from the front, so the count of digits below the units is kept:
    // 0.05e2 has digits 005, becomes 5 with shift 2-2=0, value 5.
    while (first < digits.size() && digits.at(first) == '0') {
        ++first;
    }
    digits.remove(0, first);
    if (digits.isEmpty()) {
        return 0; // also -0 and 0.000e9
    }
    if (negative) {
        // Any non-zero value with a minus sign is out of range.
        return std::nullopt;
    }
    qint64 shift = exponent - fractionDigits;
    if (shift < 0) {
        // Whole only when every digit below the units is zero.
        if (-shift >= digits.size()) {
            return std::nullopt;
        }
        // For 1.50e1: digits 150, shift 1-2=-1, units 3-1=2; the digit at index 2 is 0, so it is
        // cut to 15.
        const qsizetype units = digits.size() + shift;
        for (qsizetype k = units; k < digits.size(); ++k) {
            if (digits.at(k) != '0') {
                return std::nullopt;
            }
        }
        digits.truncate(units);
        shift = 0;
    }
    // 2^64-1 has 20 digits, so more can never fit; this also keeps the shift loop short, leaving
    // the 20-digit cases to the overflow checks.
    if (digits.size() + shift > 20) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (const char digit : std::as_const(digits)) {
        if (qMulOverflow(value, quint64(10), &value) || qAddOverflow(value, quint64(digit - '0'), &value)) {
            return std::nullopt;
        }
    }
    for (qint64 k = 0; k < shift; ++k) {
        if (qMulOverflow(value, quint64(10), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

} // namespace varnulo
