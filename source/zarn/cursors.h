#pragma once
// Named mouse cursors of the game window.

namespace zarninternal
{

// Adds one of SDL's system cursors under the name (replacing an entry of that name); false when SDL has
// none to give.
bool AddSystemCursor(const char* name, int sdlSystemCursor);
void FreeAllCursors();

} // namespace zarninternal
