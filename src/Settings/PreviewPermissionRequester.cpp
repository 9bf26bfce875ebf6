/*
 * Both requests finish immediately and touch no state, so a later status check sees what it saw
 * before.
 */
#include "Settings/PreviewPermissionRequester.h"

namespace varnulo {

QCoro::Task<> PreviewPermissionRequester::requestAccessibility()
{
    co_return;
}

QCoro::Task<> PreviewPermissionRequester::requestAutomation()
{
    co_return;
}

} // namespace varnulo
