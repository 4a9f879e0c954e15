/*
 * Keeps one flag that, once set, is not cleared here.
 */
#include "duskhollow/init_error.h"

namespace
{
bool sInitErrorShown = false;
}

void NoteInitErrorShown()
{
    sInitErrorShown = true;
}

bool WasInitErrorShown()
{
    return sInitErrorShown;
}
