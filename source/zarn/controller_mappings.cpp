/*
 * Reads a whole mapping file into memory and hands it to SDL, treating an empty, oversized or
 * partly read file as no mappings.
 */
#include "zarn/controller_mappings.h"

#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

#include <vector>

int LoadControllerMappings(const char* path)
{
    zarn::StreamPtr stream = zarn::OpenReadStream(path);
    if (stream == nullptr)
        return 0;
    const int64_t length = stream->GetLength();
    // SDL reads the block through a 32-bit size.
    if (length <= 0 || length > INT32_MAX)
        return 0;
    std::vector<char> bytes(static_cast<size_t>(length));
    if (stream->Read(bytes.data(), static_cast<uint64_t>(length)) != length)
        return 0;
    SDL_RWops* memory = SDL_RWFromConstMem(bytes.data(), static_cast<int>(length));
    if (memory == nullptr)
        return 0;
    // The 1 makes SDL close the memory stream itself. That stream only points into bytes, which
    // therefore has to live until this call returns.
    const int added = SDL_GameControllerAddMappingsFromRW(memory, 1);
    if (added > 0)
        zarn::LogPrint("Loaded %d controller mappings for platform %s.\n", added, SDL_GetPlatform());
    return added > 0 ? added : 0;
}
