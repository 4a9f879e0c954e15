// The zip loader on arbitrary bytes: indexing, listing and extracting every entry must never crash, hang or
// read outside the package.

#include "zarn_sys/file_source.h"
#include "zarn_sys/zip_file_loader.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/zip_fuzz_" + std::to_string(getpid()) + ".zip";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    // Inputs are far below the in-memory limit: the loader keeps a copy, and the file can go at once.
    zarn::ZipFileLoader loader;
    const bool loaded = loader.Load(path.c_str(), true);
    unlink(path.c_str());
    if (!loaded)
        return 0;

    // Walk the folder tree one level at a time, so that every file is reached by its full name.
    std::vector<std::string> folders{""};
    for (size_t next = 0; next < folders.size() && next < 4096; ++next)
    {
        const std::string folder = folders[next];
        zarn::FileSearchSet found;
        loader.FindFilesMatching(folder.c_str(), "*", zarn::FileSearch_All, false, found);
        loader.FindFilesMatching(folder.c_str(), "*?*a", zarn::FileSearch_Files, true, found);
        for (const zarn::FileSearchEntry& entry : found)
        {
            const std::string full = folder.empty() ? entry.name : folder + "/" + entry.name;
            if (entry.kind == zarn::FileSearchKind_Directory)
            {
                folders.push_back(full);
                continue;
            }
            loader.HasZipPrefix(full.c_str());
            if (!loader.FileExists(full.c_str()))
                continue;
            auto stream = loader.OpenReadStream(full.c_str());
            if (stream && stream->GetLength() > 0)
            {
                volatile uint8_t last = stream->GetData()[stream->GetLength() - 1];
                (void)last;
            }
        }
    }
    return 0;
}
