/*
 * Keeps a table of named SDL cursors that owns each cursor it holds. Images are read whole into
 * memory, decoded as BMP and turned into a cursor, and system cursors come straight from SDL; both
 * end in StoreCursor. SetCursor then looks a name up and makes it current.
 */
#include "zarn/cursors.h"

#include "zarn_sys/file_system.h"

#include <SDL.h>

#include <map>
#include <string>
#include <vector>

namespace
{

std::map<std::string, SDL_Cursor*> sCursors;

// Takes ownership of the cursor. A new name starts as a null slot, so only a replaced cursor is
// freed. Storing does not make the cursor current; SetCursor has to be called again after a
// replacement.
void StoreCursor(const char* name, SDL_Cursor* cursor)
{
    SDL_Cursor*& slot = sCursors[name];
    if (slot != nullptr)
        SDL_FreeCursor(slot);
    slot = cursor;
}

// Empty files and short reads count as failures, so on success the bytes are the complete file.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    zarn::StreamPtr stream = zarn::OpenReadStream(path);
    if (stream == nullptr)
        return false;
    const int64_t length = stream->GetLength();
    // SDL reads the image through a 32-bit size.
    if (length <= 0 || length > INT32_MAX)
        return false;
    bytes.resize(static_cast<size_t>(length));
    return stream->Read(bytes.data(), static_cast<uint64_t>(length)) == length;
}

} // namespace

namespace zarn
{

bool CreateCursor(const char* name, const char* path, int hotSpotX, int hotSpotY)
{
    if (name == nullptr || path == nullptr)
        return false;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    // SDL reads from this memory without copying it, so the bytes must outlive the load below.
    SDL_RWops* memory = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (memory == nullptr)
        return false;
    // The 1 makes SDL close the memory stream itself, even when the image cannot be decoded.
    SDL_Surface* image = SDL_LoadBMP_RW(memory, 1);
    if (image == nullptr)
        return false;
    SDL_Cursor* cursor = SDL_CreateColorCursor(image, hotSpotX, hotSpotY);
    // The cursor does not need the surface once made, so it is freed here before the result is
    // checked and neither outcome leaks it.
    SDL_FreeSurface(image);
    if (cursor == nullptr)
        return false;
    StoreCursor(name, cursor);
    return true;
}

bool SetCursor(const char* name)
{
    if (name == nullptr)
        return false;
    const auto found = sCursors.find(name);
    if (found == sCursors.end())
        return false;
    SDL_SetCursor(found->second);
    return true;
}

void ShowCursor(bool visible)
{
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool IsCursorVisible()
{
    // SDL_QUERY returns the present state without changing it.
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

} // namespace zarn

namespace zarninternal
{

// The name becomes a map key directly and must not be null.
bool AddSystemCursor(const char* name, int sdlSystemCursor)
{
    SDL_Cursor* cursor = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(sdlSystemCursor));
    if (cursor == nullptr)
        return false;
    StoreCursor(name, cursor);
    return true;
}

void FreeAllCursors()
{
    for (auto& [name, cursor] : sCursors)
        SDL_FreeCursor(cursor);
    // Drops the freed pointers, so a later SetCursor finds no name and returns false.
    sCursors.clear();
}

} // namespace zarninternal
