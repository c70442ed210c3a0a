/*
 * Unless the environment variable is exactly "1", clears the process's dumpable flag through
 * prctl.
 */
#include "support/CoreDumps.h"

#include <sys/prctl.h>

#include <cstdlib>
#include <string_view>

void KeepSecretsOutOfCoreDumps()
{
    const char* allow = std::getenv("KOBALIN_ALLOW_CORE");
    if (allow != nullptr && std::string_view(allow) == "1")
        return;
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
