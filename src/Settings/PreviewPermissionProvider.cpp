/*
 * Each check gets a copy of the held summary, with no suspension.
 */
#include "Settings/PreviewPermissionProvider.h"

namespace varnulo {

QCoro::Task<PermissionSummary> PreviewPermissionProvider::currentSummary()
{
    PermissionSummary copy = m_summary;
    co_return copy;
}

} // namespace varnulo
