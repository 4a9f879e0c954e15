#pragma once

namespace zarn
{

// Asks the desktop to open a web address or a file path, as the shell's "open" would; whether it could is
// not reported.
void OpenURL(const char* url);

} // namespace zarn
