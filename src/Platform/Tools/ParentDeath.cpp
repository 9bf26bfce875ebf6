#include "Platform/Tools/ParentDeath.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace varnulo {

void ParentDeath::endWithParent()
{
    if (::getpgrp() != ::getpid() || ::getsid(0) == ::getpid()) {
        return;
    }
    endChildWithParent(::getppid());
}

void ParentDeath::endChildWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the setting took.
    if (::getppid() != parent) {
        ::raise(SIGKILL);
    }
}

} // namespace varnulo
