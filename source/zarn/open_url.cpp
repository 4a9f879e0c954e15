/*
 * Passes the address or path, unchanged, to the system layer's desktop opener.
 */
#include "zarn/open_url.h"

#include "zarn_sys/disk_utils.h"

namespace zarn
{

void OpenURL(const char* url)
{
    OpenWithDesktop(url);
}

} // namespace zarn
