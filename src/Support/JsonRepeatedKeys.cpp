/*
 * Reports the first repeated member key by walking the JSON text with a visitor that keeps one
 * frame per open container: the container's own path and the keys its members have had so far.
 * Each key or element event sets the path of the value that follows, which an opening container
 * takes as its frame's path.
 */
#include "Support/JsonRepeatedKeys.h"

#include "Support/JsonStringToken.h"
#include "Support/JsonTextWalk.h"

#include <QSet>

#include <vector>

namespace varnulo {

namespace {

class RepeatedKeyFinder final : public JsonTextWalk::Visitor {
public:
    explicit RepeatedKeyFinder(const QByteArray& json) : m_json(json) {}

    void open(bool object) override { m_frames.push_back(Frame{object, m_valuePath, {}}); }
    void key(qsizetype begin, qsizetype end, bool plain) override
    {
        Frame& frame = m_frames.back();
        const QString key = JsonStringToken::decode(m_json, begin, end, plain);
        // At the top level the path is the key alone; inside element 0 of a top-level array it
        // reads "[0].name".
        m_valuePath = frame.path.isEmpty() ? key : frame.path + QLatin1Char('.') + key;
        // Only the first repeat is kept; later ones leave it as it is.
        if (!m_repeated && frame.keys.contains(key)) {
            m_repeated = m_valuePath;
        }
        frame.keys.insert(key);
    }
    void element(qsizetype index) override { m_valuePath = QStringLiteral("%1[%2]").arg(m_frames.back().path).arg(index); }
    void scalar(qsizetype, qsizetype) override {}
    void close() override { m_frames.pop_back(); }

    const std::optional<QString>& repeated() const { return m_repeated; }

private:
    struct Frame {
        bool object;
        QString path;
        QSet<QString> keys;
    };
    const QByteArray& m_json;
    std::vector<Frame> m_frames;
    QString m_valuePath; // the path of the value that comes next
    std::optional<QString> m_repeated;
};

} // namespace

std::optional<QString> JsonRepeatedKeys::first(const QByteArray& json)
{
    RepeatedKeyFinder finder(json);
    if (!JsonTextWalk::walk(json, finder)) {
        return std::nullopt;
    }
    return finder.repeated();
}

} // namespace varnulo
