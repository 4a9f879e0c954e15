#pragma once
// SDL's per-user preference folder.

namespace zarn
{

// The folder for the organisation and application, with a trailing separator. The first path SDL gives is
// kept and returned by every later call, whatever its arguments; empty while SDL has given none.
const char* GetPrefPath(const char* organisation, const char* application);

} // namespace zarn
