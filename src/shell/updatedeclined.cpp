/*
 * Holds one flag that starts false and lives only in memory.
 */
#include "shell/updatedeclined.h"

namespace {
bool s_updateDeclined = false;
}

bool isUpdateDeclined()
{
    return s_updateDeclined;
}

void setUpdateDeclined(bool declined)
{
    s_updateDeclined = declined;
}
