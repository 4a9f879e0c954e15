/*
 * Gathers a few facts about the machine in the constructor and renders them as JSON on request.
 * Names come from system text files through one small line reader, numbers from library calls.
 */
#include "gameservicelib/system_info.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace
{

// The value of the first "<key>=" line, without the quotes around it; empty when absent.
std::string ReadKeyValueFile(const char* path, const std::string& key, char separator)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
    {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        size_t at = key.size();
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        // The key matched only as a prefix so far: for "PRETTY_NAME", a line starting
        // "PRETTY_NAME_X=" stops at the '_' here and the search goes on.
        if (at >= line.size() || line[at] != separator)
            continue;
        std::string value = line.substr(at + 1);
        const size_t first = value.find_first_not_of(" \t\"");
        const size_t last = value.find_last_not_of(" \t\"");
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return std::string();
}

} // namespace

SystemInfo::SystemInfo()
{
    mOperatingSystem = ReadKeyValueFile("/etc/os-release", "PRETTY_NAME", '=');
    if (mOperatingSystem.empty())
    {
        struct utsname names = {};
        // The kernel's name and release stand in when the file or its line is missing.
        mOperatingSystem = uname(&names) == 0 ? std::string(names.sysname) + " " + names.release : "Linux";
    }
    mProcessor = ReadKeyValueFile("/proc/cpuinfo", "model name", ':');
    // The library may answer 0 when the count is unknown.
    mCores = static_cast<int32_t>(std::thread::hardware_concurrency());
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, which leaves 0. With 4194304 pages of 4096 bytes the result
    // is 16384.
    if (pages > 0 && pageSize > 0)
        mMemoryMB = static_cast<int64_t>(pages) * pageSize / (1024 * 1024);
}

std::string SystemInfo::ToJson() const
{
    nlohmann::json json;
    json["os"] = mOperatingSystem;
    json["cpu"] = mProcessor;
    json["cores"] = mCores;
    json["ram_mb"] = mMemoryMB;
    // Text from the system files may hold anything; it must not make the dump throw.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
