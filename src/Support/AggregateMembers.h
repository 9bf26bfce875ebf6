#pragma once

#include <cstddef>
#include <utility>

namespace varnulo {

// How many members an aggregate has: the most values it can be brace-initialised from. Lets a
// table of one row per member be checked against the type at compile time.
class AggregateMembers {
    struct AnyValue {
        template <typename T>
        constexpr operator T() const; // never called: only its type is asked for
    };

    template <typename T, std::size_t... Indices>
    static constexpr bool initialisableFrom(std::index_sequence<Indices...>)
    {
        return requires { T{(static_cast<void>(Indices), AnyValue{})...}; };
    }

public:
    template <typename T, std::size_t Tried = 0>
    static constexpr std::size_t count()
    {
        if constexpr (initialisableFrom<T>(std::make_index_sequence<Tried + 1>{})) {
            return count<T, Tried + 1>();
        } else {
            return Tried;
        }
    }
};

} // namespace varnulo
