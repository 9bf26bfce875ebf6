#include "Support/JsonNumberLiterals.h"

#include "Support/JsonStringToken.h"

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
    escaped.replace(QLatin1Char('~'), QLatin1String("~0"));
    escaped.replace(QLatin1Char('/'), QLatin1String("~1"));
    return escaped;
}

QHash<QString, QByteArray> JsonNumberLiterals::find(const QByteArray& json, const QSet<QString>& pointers)
{
    QHash<QString, QByteArray> found;
    if (pointers.isEmpty()) {
        return found;
    }
    // Deeper values are never wanted, so their keys need no decoding.
    qsizetype deepest = 0;
    for (const QString& pointer : pointers) {
        deepest = std::max(deepest, pointer.count(QLatin1Char('/')));
    }

    struct Frame {
        bool object;
        qsizetype pointerLength;
        qsizetype index;
    };
    enum class Expect { value, valueOrClose, keyOrClose, key, colon, commaOrClose, end };
    std::vector<Frame> frames;
    QString pointer;
    Expect expect = Expect::value;
    qsizetype i = json.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const auto afterValue = [&] { expect = frames.empty() ? Expect::end : Expect::commaOrClose; };
    const auto close = [&] {
        pointer.truncate(frames.back().pointerLength);
        frames.pop_back();
        ++i;
        afterValue();
    };

    while (true) {
        while (i < json.size() && JsonStringToken::isSpace(json.at(i))) {
            ++i;
        }
        if (i >= json.size()) {
            break;
        }
        const char c = json.at(i);
        switch (expect) {
        case Expect::valueOrClose:
            if (c == ']') {
                close();
                continue;
            }
            [[fallthrough]];
        case Expect::value:
            if (c == '{') {
                frames.push_back({true, pointer.size(), 0});
                ++i;
                expect = Expect::keyOrClose;
            } else if (c == '[') {
                frames.push_back({false, pointer.size(), 0});
                pointer += QLatin1String("/0");
                ++i;
                expect = Expect::valueOrClose;
            } else if (c == '"') {
                bool plain = true;
                i = JsonStringToken::end(json, i, &plain);
                if (i < 0) {
                    return {};
                }
                afterValue();
            } else if (c == '-' || isDigit(c)) {
                const qsizetype begin = i;
                while (i < json.size() && (isDigit(json.at(i)) || QByteArrayView("+-.eE").contains(json.at(i)))) {
                    ++i;
                }
                if (pointers.contains(pointer)) {
                    found.insert(pointer, json.mid(begin, i - begin));
                }
                afterValue();
            } else if (c >= 'a' && c <= 'z') {
                while (i < json.size() && json.at(i) >= 'a' && json.at(i) <= 'z') {
                    ++i;
                }
                afterValue();
            } else {
                return {};
            }
            break;
        case Expect::keyOrClose:
            if (c == '}') {
                close();
                break;
            }
            [[fallthrough]];
        case Expect::key: {
            if (c != '"') {
                return {};
            }
            bool plain = true;
            const qsizetype end = JsonStringToken::end(json, i, &plain);
            if (end < 0) {
                return {};
            }
            pointer.truncate(frames.back().pointerLength);
            pointer += QLatin1Char('/');
            if (static_cast<qsizetype>(frames.size()) <= deepest) {
                pointer += pointerKey(JsonStringToken::decode(json, i, end, plain));
            }
            i = end;
            expect = Expect::colon;
            break;
        }
        case Expect::colon:
            if (c != ':') {
                return {};
            }
            ++i;
            expect = Expect::value;
            break;
        case Expect::commaOrClose: {
            Frame& frame = frames.back();
            if (c == (frame.object ? '}' : ']')) {
                close();
            } else if (c != ',') {
                return {};
            } else if (frame.object) {
                ++i;
                expect = Expect::key;
            } else {
                ++frame.index;
                pointer.truncate(frame.pointerLength);
                pointer += QLatin1Char('/') + QString::number(frame.index);
                ++i;
                expect = Expect::value;
            }
            break;
        }
        case Expect::end:
            return {};
        }
    }
    if (expect != Expect::end) {
        return {};
    }
    return found;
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
    if (i == integerStart || (digits.size() > 1 && digits.at(0) == '0')) {
        return std::nullopt;
    }
    qint64 fractionDigits = 0;
    if (i < size && literal.at(i) == '.') {
        ++i;
        while (i < size && isDigit(literal.at(i))) {
            digits += literal.at(i++);
            ++fractionDigits;
        }
        if (fractionDigits == 0) {
            return std::nullopt;
        }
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
    while (first < digits.size() && digits.at(first) == '0') {
        ++first;
    }
    digits.remove(0, first);
    if (digits.isEmpty()) {
        return 0; // also -0 and 0.000e9
    }
    if (negative) {
        return std::nullopt;
    }
    qint64 shift = exponent - fractionDigits;
    if (shift < 0) {
        // Whole only when every digit below the units is zero.
        if (-shift >= digits.size()) {
            return std::nullopt;
        }
        const qsizetype units = digits.size() + shift;
        for (qsizetype k = units; k < digits.size(); ++k) {
            if (digits.at(k) != '0') {
                return std::nullopt;
            }
        }
        digits.truncate(units);
        shift = 0;
    }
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
