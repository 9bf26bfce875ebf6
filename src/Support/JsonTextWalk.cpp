/*
 * Walks JSON text byte by byte with a small state machine: `expect` says what may come next, and a
 * stack of frames records each open container's kind and current element index. Each token is
 * reported to the visitor as it is passed, and any byte the current state does not allow ends the
 * walk with false.
 */
#include "Support/JsonTextWalk.h"

#include "Support/JsonStringToken.h"

#include <QByteArrayView>

#include <vector>

namespace varnulo {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool JsonTextWalk::walk(const QByteArray& json, Visitor& visitor)
{
    struct Frame {
        bool object;
        qsizetype index;
    };
    enum class Expect { value, valueOrClose, keyOrClose, key, colon, commaOrClose, end };
    std::vector<Frame> frames;
    Expect expect = Expect::value;
    // A leading UTF-8 byte order mark is skipped, so the offsets given to the visitor still index
    // `json` itself.
    qsizetype i = json.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Once the outermost value is complete, only white space may follow.
    const auto afterValue = [&] { expect = frames.empty() ? Expect::end : Expect::commaOrClose; };
    const auto close = [&] {
        frames.pop_back();
        visitor.close();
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
        // Just after "[": element 0 is announced only when a value follows, so "[]" reports no
        // element.
        case Expect::valueOrClose:
            if (c == ']') {
                close();
                continue;
            }
            visitor.element(0);
            [[fallthrough]];
        case Expect::value:
            if (c == '{' || c == '[') {
                frames.push_back({c == '{', 0});
                visitor.open(c == '{');
                ++i;
                expect = c == '{' ? Expect::keyOrClose : Expect::valueOrClose;
            } else if (c == '"') {
                bool plain = true;
                const qsizetype end = JsonStringToken::end(json, i, &plain);
                if (end < 0) {
                    return false;
                }
                visitor.scalar(i, end);
                i = end;
                afterValue();
            } else if (c == '-' || c == '.' || isDigit(c)) {
                // Qt's reader also takes ".5" and "5." (and "-.5e1"): whatever it reads as a
                // number is one here, or the document it accepts would be refused.
                const qsizetype begin = i;
                // The run takes digits and any of + - . e E, so "-1.5e+3" up to the next comma or
                // bracket is one scalar.
                while (i < json.size() && (isDigit(json.at(i)) || QByteArrayView("+-.eE").contains(json.at(i)))) {
                    ++i;
                }
                visitor.scalar(begin, i);
                afterValue();
            } else if (c >= 'a' && c <= 'z') {
                const qsizetype begin = i;
                while (i < json.size() && json.at(i) >= 'a' && json.at(i) <= 'z') {
                    ++i;
                }
                visitor.scalar(begin, i);
                afterValue();
            } else {
                return false;
            }
            break;
        // Just after "{": a close here is an empty object, and anything else must be a key's
        // string token.
        case Expect::keyOrClose:
            if (c == '}') {
                close();
                break;
            }
            [[fallthrough]];
        case Expect::key: {
            if (c != '"') {
                return false;
            }
            bool plain = true;
            const qsizetype end = JsonStringToken::end(json, i, &plain);
            if (end < 0) {
                return false;
            }
            visitor.key(i, end, plain);
            i = end;
            expect = Expect::colon;
            break;
        }
        case Expect::colon:
            if (c != ':') {
                return false;
            }
            ++i;
            expect = Expect::value;
            break;
        case Expect::commaOrClose: {
            Frame& frame = frames.back();
            // The closing bracket must match the innermost container's kind.
            if (c == (frame.object ? '}' : ']')) {
                close();
            } else if (c != ',') {
                return false;
            } else if (frame.object) {
                ++i;
                expect = Expect::key;
            } else {
                // The index goes up before it is announced: after the first comma the next value
                // is element 1.
                visitor.element(++frame.index);
                ++i;
                expect = Expect::value;
            }
            break;
        }
        case Expect::end:
            return false;
        }
    }
    // Input that runs out before the value is complete, empty input included, leaves another state
    // and fails.
    return expect == Expect::end;
}

} // namespace varnulo
