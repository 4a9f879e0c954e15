/*
 * Describes the machine in two separate ways from the same fact source. SystemInfo copies the
 * facts into its fields once, when constructed, and ToText and ToJson write those fields out
 * without asking the source again. QueryWmiSystemInfo keeps nothing: it reads the source anew and
 * builds a JSON document with other keys and units. The two documents therefore differ in places,
 * for example in how they count cores and express memory.
 */
#include "mureonline/system_info.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace
{

using OrderedJson = nlohmann::ordered_json;

constexpr const char* kOsRelease = "/etc/os-release";
constexpr const char* kCpuInfo = "/proc/cpuinfo";
constexpr const char* kMemInfo = "/proc/meminfo";
constexpr const char* kMaxFrequency = "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";

// The library's default handler would throw on such bytes; this one writes the replacement
// character instead. An indent of -1 puts the document on one line.
std::string Dump(const OrderedJson& json)
{
    // Texts from system files may hold anything; bad UTF-8 must not stop the description.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

uint64_t ReadUnsigned(const std::string& text)
{
    // Parsing stops at the first character that is not a digit, so units and fractions fall away:
    // "16384 kB" gives 16384 and "2400.123" gives 2400. An empty text gives 0, which callers below
    // treat as unknown.
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::string OperatingSystemName(const SystemFactSource& facts)
{
    const std::string release = facts.ReadFile(kOsRelease);
    std::string name = FindFactValue(release, "PRETTY_NAME", '=');
    if (name.empty())
        name = FindFactValue(release, "NAME", '=');
    return name;
}

// MemTotal of /proc/meminfo, in bytes.
uint64_t InstalledMemory(const SystemFactSource& facts)
{
    // The file counts in units of 1024 bytes: "16384 kB" becomes 16777216.
    return ReadUnsigned(FindFactValue(facts.ReadFile(kMemInfo), "MemTotal", ':')) * 1024;
}

} // namespace

SystemInfo::SystemInfo(const SystemFactSource& facts)
{
    mOS.architecture = "64-bit";
    mOS.name = OperatingSystemName(facts);
    mOS.version = facts.KernelRelease();

    mOS.RAM = InstalledMemory(facts);
    // Logical processors, so hardware threads count here; the query below prefers physical cores.
    mCPU.numCores = facts.LogicalProcessorCount();
    const std::string cpuInfo = facts.ReadFile(kCpuInfo);
    mCPU.name = FindFactValue(cpuInfo, "model name", ':');
    mCPU.manufacturer = FindFactValue(cpuInfo, "vendor_id", ':');
    // The clock at the moment of reading, with the fraction dropped; it can differ from one
    // construction to the next.
    mCPU.clockSpeedMHz = static_cast<uint32_t>(ReadUnsigned(FindFactValue(cpuInfo, "cpu MHz", ':')));
    mCPU.features = CpuFeatureNames(facts.CpuId());

    const GraphicsFacts graphics = facts.Graphics();
    mGPU.name = graphics.name;
    mGPU.VRAM = graphics.videoMemoryBytes;
    mGPU.bitsPerPixel = graphics.bitsPerPixel;
    mGPU.horizontalResolution = graphics.horizontalResolution;
    mGPU.verticalResolution = graphics.verticalResolution;
    mGPU.refreshRate = graphics.refreshRate;
    mGPU.maxRefreshRate = graphics.maxRefreshRate;
}

std::string SystemInfo::ToText() const
{
    std::string text;
    text += "OS: " + mOS.name + " " + mOS.version + " " + mOS.architecture + " " + mOS.platformSpecific + "\n";
    text += "RAM: " + std::to_string(mOS.RAM) + "\n";
    text += "CPU: " + mCPU.name + ", MHz: " + std::to_string(mCPU.clockSpeedMHz) +
            ", NumCores:" + std::to_string(mCPU.numCores);
    // Two features a and b give ", Features:a,b"; with none, the label is left out as well.
    for (size_t i = 0; i < mCPU.features.size(); ++i)
        text += (i == 0 ? ", Features:" : ",") + mCPU.features[i];
    text += "\n";
    text += "GPU: " + mGPU.name + "\n";
    text += "VRAM: " + std::to_string(mGPU.VRAM) + "\n";
    text += "Resolution: " + std::to_string(mGPU.horizontalResolution) + " x " +
            std::to_string(mGPU.verticalResolution) + "\n";
    text += "Refresh Rate: " + std::to_string(mGPU.refreshRate) + " Hz\n";
    // Zero means the display mode was not read, so the line is dropped.
    if (mGPU.bitsPerPixel != 0)
        text += "BPP: " + std::to_string(mGPU.bitsPerPixel) + "\n";
    return text;
}

std::string SystemInfo::ToJson() const
{
    // The ordered JSON type keeps insertion order, so the order of these statements is the order
    // of keys in the document.
    OrderedJson os = OrderedJson::object();
    os["name"] = mOS.name;
    // RAM is written as a string, while VRAM below is a number; whoever reads the document depends
    // on these types.
    os["RAM"] = std::to_string(mOS.RAM);
    os["version"] = mOS.version;
    os["architecture"] = mOS.architecture;
    os["platformSpecific"] = mOS.platformSpecific;
    OrderedJson cpu = OrderedJson::object();
    cpu["name"] = mCPU.name;
    cpu["manufacturer"] = mCPU.manufacturer;
    cpu["numCores"] = mCPU.numCores;
    // Without features the key is absent, not an empty list.
    if (!mCPU.features.empty())
        cpu["features"] = mCPU.features;
    cpu["clockSpeedMHz"] = mCPU.clockSpeedMHz;
    OrderedJson gpu = OrderedJson::object();
    gpu["name"] = mGPU.name;
    gpu["VRAM"] = mGPU.VRAM;
    gpu["bitsPerPixel"] = mGPU.bitsPerPixel;
    gpu["horizontalResolution"] = mGPU.horizontalResolution;
    gpu["verticalResolution"] = mGPU.verticalResolution;
    gpu["refreshRate"] = mGPU.refreshRate;
    gpu["maxRefreshRate"] = mGPU.maxRefreshRate;
    OrderedJson info = OrderedJson::object();
    info["OS"] = std::move(os);
    info["CPU"] = std::move(cpu);
    info["GPU"] = std::move(gpu);
    OrderedJson root = OrderedJson::object();
    root["SystemInfo"] = std::move(info);
    return Dump(root);
}

std::optional<std::string> QueryWmiSystemInfo(const SystemFactSource& facts)
{
    const std::string cpuInfo = facts.ReadFile(kCpuInfo);
    const std::string memInfo = facts.ReadFile(kMemInfo);
    // One readable file is enough to go on; the values from the other are then empty or zero.
    if (cpuInfo.empty() && memInfo.empty())
        return std::nullopt;

    OrderedJson os = OrderedJson::object();
    os["name"] = OperatingSystemName(facts);
    os["version"] = facts.KernelRelease();
    os["architecture"] = "64-bit";
    // Service packs are a Windows notion; the field keeps its form.
    os["platformSpecific"] = "SP 0.0";

    OrderedJson cpu = OrderedJson::object();
    cpu["name"] = FindFactValue(cpuInfo, "model name", ':');
    cpu["manufacturer"] = FindFactValue(cpuInfo, "vendor_id", ':');
    cpu["features"] = CpuLeaf1FeatureText(facts.CpuId());
    // Physical cores of one package, as the processor query counts them; the logical count without it.
    uint64_t cores = ReadUnsigned(FindFactValue(cpuInfo, "cpu cores", ':'));
    // With "cpu cores : 4" and eight logical processors this gives 4, where SystemInfo reports 8.
    cpu["numCores"] = cores != 0 ? cores : facts.LogicalProcessorCount();
    // The highest clock the processor reaches (kHz in sysfs), else the one it runs at now.
    uint64_t clock = ReadUnsigned(facts.ReadFile(kMaxFrequency)) / 1000;
    // A limit of 3600000 kHz gives 3600. Where the frequency file is absent its text is empty, the
    // division gives 0, and the current clock is used.
    cpu["clockSpeed"] = clock != 0 ? clock : ReadUnsigned(FindFactValue(cpuInfo, "cpu MHz", ':'));

    OrderedJson ram = OrderedJson::object();
    // From units of 1024 bytes to megabytes: 16777216 kB gives 16384.
    ram["megsOfRam"] = ReadUnsigned(FindFactValue(memInfo, "MemTotal", ':')) / 1024;

    const GraphicsFacts graphics = facts.Graphics();
    OrderedJson gpu = OrderedJson::object();
    gpu["name"] = graphics.name;
    // Bytes to whole megabytes: 8589934592 gives 8192.
    gpu["megsOfRam"] = graphics.videoMemoryBytes >> 20;
    gpu["driverVersion"] = graphics.driverVersion;
    gpu["driverDate"] = "";
    std::string mode;
    // Reads like "1920 x 1080 x 24 bits"; it stays empty when either dimension is unknown.
    if (graphics.horizontalResolution != 0 && graphics.verticalResolution != 0)
        mode = std::to_string(graphics.horizontalResolution) + " x " + std::to_string(graphics.verticalResolution) +
               " x " + std::to_string(graphics.bitsPerPixel) + " bits";
    gpu["videoModeDescription"] = mode;
    gpu["refreshRate"] = graphics.refreshRate;

    OrderedJson root = OrderedJson::object();
    root["OS"] = std::move(os);
    root["CPU"] = std::move(cpu);
    root["RAM"] = std::move(ram);
    root["GPU"] = std::move(gpu);
    return Dump(root);
}
