#pragma once

#include <QByteArray>

namespace varnulo {

// The structure of a JSON text, walked over its own bytes for the readers that need what Qt's
// reader does not keep (a number's exact text, a key written twice). The walk tells a visitor
// where each container, member key, array element and scalar stands.
class JsonTextWalk {
public:
    class Visitor {
    public:
        virtual ~Visitor() = default;
        // A container opens as the value at the current place.
        virtual void open(bool object) = 0;
        // A member of the innermost object: its key's string token, quotes included, from `begin`
        // to `end`; `plain` as `JsonStringToken::end` tells it.
        virtual void key(qsizetype begin, qsizetype end, bool plain) = 0;
        // The value that follows is element `index` of the innermost array.
        virtual void element(qsizetype index) = 0;
        // A string token, a number or a literal from `begin` to `end`. A number is every token
        // Qt's reader takes for one, also ".5" and "5.".
        virtual void scalar(qsizetype begin, qsizetype end) = 0;
        // The innermost container closes.
        virtual void close() = 0;
    };

    // Walks `json` (a UTF-8 byte order mark is passed over); false, with the walk cut short, when
    // it is not one well-formed value.
    static bool walk(const QByteArray& json, Visitor& visitor);
};

} // namespace varnulo
