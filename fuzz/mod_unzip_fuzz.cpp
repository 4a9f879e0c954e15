// Mod archive unpacking on arbitrary bytes: it must never crash, read outside the archive, write outside the
// folder it was given, or hold more memory than its caps allow.

#include "mureonline/workshop_mod.h"
#include "zarn_sys/file_system.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fs::path sandbox = fs::temp_directory_path() / ("mod_unzip_fuzz_" + std::to_string(getpid()));
    static const bool mounted = [] {
        fs::create_directories(sandbox / "mods");
        zarn::UnmountAll();
        return zarn::MountSubfolder("../mods/", (sandbox / "mods").c_str(), nullptr) >= 0;
    }();
    if (!mounted || size > size_t(INT32_MAX))
        return 0;
    cWorkshopMod::UnzipMod("../mods/out", data, int32_t(size));
    std::error_code error;
    for (fs::recursive_directory_iterator it(sandbox, error), end; !error && it != end; it.increment(error))
    {
        const std::string relative = fs::relative(it->path(), sandbox).generic_string();
        if (relative != "mods" && relative != "mods/out" && relative.rfind("mods/out/", 0) != 0)
            std::abort();
    }
    fs::remove_all(sandbox / "mods" / "out", error);
    return 0;
}
