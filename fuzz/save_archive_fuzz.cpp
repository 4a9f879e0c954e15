// The save-archive unpacker on arbitrary bytes, as a zipped save from outside would reach it: it must never
// crash, write outside the folder it unpacks into, or take more than its limits allow.

#include "gamelib/save_archive.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The unpacker reads a file by its path; the sandbox holds that file and the folder, nothing else.
    static const fs::path sandbox = fs::temp_directory_path() / ("save_archive_fuzz_" + std::to_string(getpid()));
    static const fs::path archive = sandbox / "save.zip";
    static const fs::path folder = sandbox / "save";
    std::error_code error;
    fs::create_directories(folder, error);
    if (FILE* file = std::fopen(archive.c_str(), "wb"))
    {
        const size_t written = size != 0 ? std::fwrite(data, 1, size, file) : 0;
        std::fclose(file);
        if (written != size)
            return 0;
    }
    else
        return 0;

    savearchive::Limits limits;
    limits.maxEntries = 64;
    limits.maxEntryBytes = 1u << 20;
    limits.maxTotalBytes = 4u << 20;
    savearchive::Unpack(archive.c_str(), folder.string(), limits);

    uint64_t total = 0;
    for (fs::recursive_directory_iterator it(sandbox, error), end; !error && it != end; it.increment(error))
    {
        const std::string relative = fs::relative(it->path(), sandbox).generic_string();
        if (relative != "save.zip" && relative != "save" && relative.rfind("save/", 0) != 0)
            std::abort();
        if (relative.rfind("save/", 0) == 0 && it->is_regular_file(error))
            total += it->file_size(error);
    }
    if (total > limits.maxTotalBytes)
        std::abort();
    fs::remove_all(folder, error);
    return 0;
}
