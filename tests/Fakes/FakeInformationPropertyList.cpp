/*
 * Answers information lookups from a test-filled map and a set bundle identifier.
 */
#include "Fakes/FakeInformationPropertyList.h"

namespace varnulo::test {

std::optional<QVariant> FakeInformationPropertyList::value(const QString& key) const
{
    // A missing key gives nullopt, while a present key gives whatever QVariant was put in.
    if (!values.contains(key)) {
        return std::nullopt;
    }
    return values.value(key);
}

std::optional<QString> FakeInformationPropertyList::bundleIdentifier() const
{
    return identifier;
}

} // namespace varnulo::test
