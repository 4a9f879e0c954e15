#pragma once
// Whole files kept in memory by name, shared through the resource-manager template: prefab assets of kind
// file, and the XML texts the map code reads.

#include "systemlib/resource_manager.h"

#include <cstdint>
#include <memory>

struct FileBuffer
{
    // The file's bytes followed by one zero byte, so text files read as C strings.
    std::unique_ptr<char[]> mData;
    // Bytes of the file, not counting the added zero.
    uint64_t mSize = 0;
};

class FileManager final : public ResourceManager<FileBuffer>
{
protected:
    // Null when the file does not open or cannot be read whole.
    FileBuffer* DoLoad(const char* name, bool flag, bool reportErrors) override;
};
