// A child's raw wait status as a shell reports it.
#pragma once

#include <sys/wait.h>

namespace daxi {

// Its exit status, or 128+n when signal n ended it; -1 for a child that has
// not ended (stopped or continued).
inline int exit_status_of(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

} // namespace daxi
