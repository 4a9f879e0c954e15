#pragma once
// Named mouse cursors of the game window, and the cursor's visibility. Main thread only.

namespace zarn
{

// Builds a colour cursor from a BMP image read through the file system and stores it under the name,
// replacing a cursor of that name; false, leaving the table as it was, when the file cannot be read whole
// or SDL cannot make the cursor.
bool CreateCursor(const char* name, const char* path, int hotSpotX, int hotSpotY);
// Makes the named cursor current; false, keeping the current one, when there is none of that name.
bool SetCursor(const char* name);
void ShowCursor(bool visible);
bool IsCursorVisible();

} // namespace zarn

namespace zarninternal
{

// Adds one of SDL's system cursors under the name (replacing an entry of that name); false when SDL has
// none to give.
bool AddSystemCursor(const char* name, int sdlSystemCursor);
void FreeAllCursors();

} // namespace zarninternal
