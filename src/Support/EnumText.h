#pragma once

#include <QLatin1String>
#include <QMetaEnum>
#include <QString>
#include <QStringView>

#include <optional>

namespace varnulo {

// The text of an enumeration's case is the case's name: that is what files and logs carry. The
// enumeration is registered with Q_ENUM inside a Q_GADGET holder, so its names come from moc and
// cannot drift from the declaration.
class EnumText {
public:
    // The case's name; empty for a value that is no case.
    template <typename Enum>
    static QString name(Enum value)
    {
        const char* key = QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value));
        return key ? QString::fromLatin1(key) : QString();
    }

    // The case whose name is exactly `text` (case-sensitive, untrimmed), or none. Every name is
    // compared whole: QMetaEnum::keyToValue would also take "Scope::name" and stop at a NUL.
    template <typename Enum>
    static std::optional<Enum> value(QStringView text)
    {
        const QMetaEnum cases = QMetaEnum::fromType<Enum>();
        for (int index = 0; index < cases.keyCount(); ++index) {
            if (text == QLatin1String(cases.key(index))) {
                return static_cast<Enum>(cases.value(index));
            }
        }
        return std::nullopt;
    }
};

} // namespace varnulo
