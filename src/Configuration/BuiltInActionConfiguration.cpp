/*
 * Holds the table that pairs each built-in choice with its JSON key. fields exposes the table in
 * declaration order, and field looks a key up in it.
 */
#include "Configuration/BuiltInActionConfiguration.h"

#include <algorithm>
#include <iterator>

namespace varnulo {
namespace {

using Field = BuiltInActionConfiguration::Field;

// The order here is the order in which the coder writes and reads. The size check below holds only
// while every member of the struct is one TernaryAction.
constexpr Field fieldList[] = {
    {QLatin1StringView("dockVisibility"), &BuiltInActionConfiguration::dockVisibility},
    {QLatin1StringView("menuBarVisibility"), &BuiltInActionConfiguration::menuBarVisibility},
    {QLatin1StringView("stageManager"), &BuiltInActionConfiguration::stageManager},
    {QLatin1StringView("darkMode"), &BuiltInActionConfiguration::darkMode},
    {QLatin1StringView("focus"), &BuiltInActionConfiguration::focus},
};

// A field missing here would be neither read nor written, and no behaviour would find it.
static_assert(sizeof(BuiltInActionConfiguration) == std::size(fieldList) * sizeof(TernaryAction),
              "every field of BuiltInActionConfiguration needs its JSON key in fieldList");

} // namespace

std::span<const Field> BuiltInActionConfiguration::fields()
{
    return fieldList;
}

const Field* BuiltInActionConfiguration::field(QStringView key)
{
    // A linear, exact and case-sensitive match on the key; null when no entry has it.
    const auto found = std::find_if(std::begin(fieldList), std::end(fieldList),
                                    [key](const Field& candidate) { return key == candidate.key; });
    return found == std::end(fieldList) ? nullptr : found;
}

} // namespace varnulo
