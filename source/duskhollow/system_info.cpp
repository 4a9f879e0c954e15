/*
 * Gathers facts about the running Linux machine and renders them twice, as compact JSON text and
 * as a one-line summary. Both public functions call the same three helpers, which read the system
 * afresh on each call and keep nothing between calls. The text fields start out as kUnknown and
 * are overwritten when a source yields a value, so an unreadable file still leaves something
 * printable.
 */
#include "duskhollow/system_info.h"

#include "systemlib/memory_status.h"

#include <jansson.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace
{

constexpr const char* kUnknown = "Unknown";

struct OperatingSystem
{
    std::string name = kUnknown;
    std::string kernel = kUnknown;
    std::string architecture = kUnknown;
};

std::string Unquote(std::string value)
{
    // The length test keeps a lone quote from counting as both ends of a pair. "Debian" in double
    // quotes loses them, while a value whose ends differ comes back unchanged.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

OperatingSystem ReadOperatingSystem()
{
    OperatingSystem os;
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line))
    {
        // rfind with position 0 tests for a prefix without scanning the rest of the line. The key
        // with its equals sign is 12 characters long, so the value starts at index 12.
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            os.name = Unquote(line.substr(12));
    }
    utsname names{};
    if (uname(&names) == 0)
    {
        os.kernel = std::string(names.sysname) + " " + names.release;
        os.architecture = names.machine;
    }
    return os;
}

struct Processor
{
    std::string model = kUnknown;
    long cores = 0;
};

Processor ReadProcessor()
{
    Processor cpu;
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
    {
        if (line.rfind("model name", 0) == 0)
        {
            const size_t colon = line.find(':');
            // Skips the colon and the blank after it. The bound matters because substr throws when
            // the start lies past the end; a start equal to the size gives an empty string.
            if (colon != std::string::npos && colon + 2 <= line.size())
                cpu.model = line.substr(colon + 2);
            // The file repeats this entry for each logical processor, so the first one is enough.
            break;
        }
    }
    cpu.cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cpu;
}

uint64_t TotalMemoryMegabytes()
{
    SystemMemoryStatus status;
    if (!QuerySystemMemoryStatus(status))
        return 0;
    // Integer division drops any fraction of a megabyte.
    return status.totalPhysical / (1024 * 1024);
}

} // namespace

std::string QueryWmiSystemInfo()
{
    const OperatingSystem os = ReadOperatingSystem();
    const Processor cpu = ReadProcessor();

    json_t* root = json_object();
    json_t* osObject = json_object();
    json_object_set_new(osObject, "Caption", json_string(os.name.c_str()));
    json_object_set_new(osObject, "Version", json_string(os.kernel.c_str()));
    json_object_set_new(osObject, "OSArchitecture", json_string(os.architecture.c_str()));
    // json_object_set_new takes over the reference, so osObject belongs to root from here and must
    // not be released on its own.
    json_object_set_new(root, "OperatingSystem", osObject);

    json_t* memory = json_object();
    json_object_set_new(memory, "TotalPhysicalMemoryMB", json_integer(static_cast<json_int_t>(TotalMemoryMegabytes())));
    json_object_set_new(root, "Memory", memory);

    json_t* processor = json_object();
    json_object_set_new(processor, "Name", json_string(cpu.model.c_str()));
    json_object_set_new(processor, "NumberOfLogicalProcessors", json_integer(cpu.cores));
    json_object_set_new(root, "Processor", processor);

    // The graphics device is only known once the renderer runs.
    json_t* video = json_object();
    json_object_set_new(video, "Name", json_string(kUnknown));
    json_object_set_new(root, "VideoController", video);

    char* text = json_dumps(root, JSON_COMPACT | JSON_PRESERVE_ORDER);
    // json_dumps returns null on failure; callers then still get a valid, empty JSON object. The
    // text is copied before it is freed, and free accepts null.
    std::string result = text != nullptr ? text : "{}";
    free(text);
    // Releases the whole tree, since the nested objects were handed over to root.
    json_decref(root);
    return result;
}

std::string GetSystemInfoSummary()
{
    const OperatingSystem os = ReadOperatingSystem();
    const Processor cpu = ReadProcessor();
    char line[1024];
    // snprintf cuts the text at 1023 characters and still terminates it, so very long names
    // shorten the line.
    std::snprintf(line, sizeof(line), "OS: %s (%s %s), RAM: %llu MB, CPU: %s (%ld cores), GPU: %s", os.name.c_str(),
                  os.kernel.c_str(), os.architecture.c_str(), static_cast<unsigned long long>(TotalMemoryMegabytes()),
                  cpu.model.c_str(), cpu.cores, kUnknown);
    return line;
}
