#pragma once
// One workshop item as the Steam platform knows it: its Steam state, install place and the progress of a
// running upload or download.

#include <cstdint>
#include <string>

struct WorkshopItem
{
    static constexpr uint64_t kNoUpdate = ~0ull;
    static constexpr uint32_t kStateInstalled = 4;

    // Published file id; 0 is none.
    uint64_t id = 0;
    // Item-state flags from the client.
    uint32_t state = 0;
    uint32_t installTimestamp = 0;
    uint64_t sizeOnDisk = 0;
    // The code a submission outcome carries (1 success, 2 generic failure, else the client's result code).
    int32_t submitResult = 0;
    int32_t updateStatus = 0;
    uint64_t updateHandle = kNoUpdate;
    // Upload progress, or download progress while no update runs.
    uint64_t bytesProcessed = 0;
    uint64_t bytesTotal = 0;
    std::string title;
    std::string description;
    std::string previewImagePath;
    // Install folder, zero-terminated.
    char folder[255] = {};
};
