#include "Support/JsonRepeatedKeys.h"

#include "Support/JsonStringToken.h"

#include <QSet>

#include <vector>

namespace varnulo {

std::optional<QString> JsonRepeatedKeys::first(const QByteArray& json)
{
    struct Frame {
        bool object;
        QString path;
        qsizetype index = 0;
        QSet<QString> keys;
    };
    enum class Expect { value, valueOrClose, keyOrClose, key, colon, commaOrClose, end };
    std::vector<Frame> frames;
    std::optional<QString> repeated;
    QString valuePath; // the path of the value that comes next
    Expect expect = Expect::value;
    qsizetype i = json.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const auto afterValue = [&] { expect = frames.empty() ? Expect::end : Expect::commaOrClose; };
    const auto elementPath = [](const Frame& frame) { return QStringLiteral("%1[%2]").arg(frame.path).arg(frame.index); };
    const auto close = [&] {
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
            if (c == '{' || c == '[') {
                frames.push_back(Frame{c == '{', valuePath, 0, {}});
                ++i;
                if (c == '{') {
                    expect = Expect::keyOrClose;
                } else {
                    valuePath = elementPath(frames.back());
                    expect = Expect::valueOrClose;
                }
            } else if (c == '"') {
                bool plain = true;
                i = JsonStringToken::end(json, i, &plain);
                if (i < 0) {
                    return std::nullopt;
                }
                afterValue();
            } else {
                // A number or a literal: everything up to the next delimiter.
                const qsizetype begin = i;
                while (i < json.size() && !JsonStringToken::isSpace(json.at(i)) && !QByteArrayView(",]}").contains(json.at(i))) {
                    ++i;
                }
                if (i == begin) {
                    return std::nullopt;
                }
                afterValue();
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
                return std::nullopt;
            }
            bool plain = true;
            const qsizetype end = JsonStringToken::end(json, i, &plain);
            if (end < 0) {
                return std::nullopt;
            }
            Frame& frame = frames.back();
            const QString key = JsonStringToken::decode(json, i, end, plain);
            valuePath = frame.path.isEmpty() ? key : frame.path + QLatin1Char('.') + key;
            if (!repeated && frame.keys.contains(key)) {
                repeated = valuePath;
            }
            frame.keys.insert(key);
            i = end;
            expect = Expect::colon;
            break;
        }
        case Expect::colon:
            if (c != ':') {
                return std::nullopt;
            }
            ++i;
            expect = Expect::value;
            break;
        case Expect::commaOrClose: {
            Frame& frame = frames.back();
            if (c == (frame.object ? '}' : ']')) {
                close();
            } else if (c != ',') {
                return std::nullopt;
            } else if (frame.object) {
                ++i;
                expect = Expect::key;
            } else {
                ++frame.index;
                valuePath = elementPath(frame);
                ++i;
                expect = Expect::value;
            }
            break;
        }
        case Expect::end:
            return std::nullopt;
        }
    }
    return expect == Expect::end ? repeated : std::nullopt;
}

} // namespace varnulo
