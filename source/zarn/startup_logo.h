#pragma once
// The start-up logo: a textured quad on view 0, drawn for the first frames and kept up for at least three
// seconds from when it was loaded.

#include <string>

namespace zarninternal
{

void BuildStartupLogoLayout();
// Loads the texture, its program and sampler when the file exists, and starts the three seconds.
void LoadStartupLogo(const std::string& virtualPath);
// Blocks until the logo's minimum time is over (returns at once without a logo).
void WaitForStartupLogoDeadline();
void ReleaseStartupLogo();
bool HasStartupLogo();

} // namespace zarninternal

// Draws the logo quad on view 0; nothing without a logo.
void DrawStartupLogo();
