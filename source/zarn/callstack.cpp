/*
 * Turns the calling thread's stack into readable lines, using backtrace and the loader's module
 * list. PrintCallstack drives the rest: CaptureCallstack collects the addresses, EnumerateModules
 * fills a table through AddModule, and FormatCallstackLine matches each address to the module
 * whose range holds it. InitCallstackCapture has to run beforehand, because the first backtrace
 * call may allocate, which a crash handler cannot afford. The module table is static, so calls of
 * PrintCallstack must not overlap.
 */
#include "zarn/callstack.h"

#include "util/logger.h"
#include "zarn_sys/log_print.h"

#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kMaxCaptureDepth = 100;
// This function and CaptureCallstack itself are not part of anyone's stack.
constexpr int kSkippedFrames = 1;

struct ModuleListing
{
    zarn::ModuleRecord* out;
    uint32_t maximum;
    uint32_t count;
};

void CopyName(char* out, const char* name)
{
    // Cut to the record's size; memcpy and strnlen are safe inside the crash handler.
    const size_t length = strnlen(name, zarn::kModuleNameSize - 1);
    std::memcpy(out, name, length);
    out[length] = '\0';
}

// Called by dl_iterate_phdr once per loaded object; a nonzero return ends the walk, here as soon
// as the table is full.
int AddModule(dl_phdr_info* info, size_t /*size*/, void* context)
{
    ModuleListing& listing = *static_cast<ModuleListing*>(context);
    if (listing.count >= listing.maximum)
        return 1;
    // The module's extent: from its load address to the end of its highest loaded segment.
    uint64_t end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD)
        {
            // p_vaddr counts from the load address, so the highest end is also the size: segments
            // of 0x1000 bytes at 0 and 0x500 bytes at 0x3000 give 0x3500, the gap included.
            const uint64_t segmentEnd = header.p_vaddr + header.p_memsz;
            if (segmentEnd > end)
                end = segmentEnd;
        }
    }
    zarn::ModuleRecord& record = listing.out[listing.count];
    const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (listing.count == 0 && name[0] == '\0')
    {
        // The loader lists the program itself first, without a name.
        char path[zarn::kModuleNameSize] = {};
        // readlink adds no terminator; the zeroed array and the byte held back supply it.
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        CopyName(record.name, length > 0 ? path : "(program)");
    }
    else if (name[0] == '\0')
    {
        // Nameless entries (the vdso) would end the listing for the lookup.
        CopyName(record.name, "(anonymous)");
    }
    else
    {
        CopyName(record.name, name);
    }
    record.base = info->dlpi_addr;
    record.size = static_cast<uint32_t>(end > UINT32_MAX ? UINT32_MAX : end);
    ++listing.count;
    return listing.count >= listing.maximum ? 1 : 0;
}

} // namespace

namespace zarn
{

void InitCallstackCapture()
{
    void* frames[2];
    backtrace(frames, 2);
}

uint32_t CaptureCallstack(uint64_t* out, uint32_t count)
{
    if (out == nullptr)
        return 0;
    const uint32_t depth = count;
    // Keeps the request plus the skipped frame within the frames array: 99 + 1 of its 101 entries.
    if (!ZARN_ASSERT(depth < 100))
        count = kMaxCaptureDepth - 1;
    // Cleared first, so a reader can stop at the first zero address, as PrintCallstack does.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = 0;
    void* frames[kMaxCaptureDepth + kSkippedFrames];
    // One extra frame makes up for the one dropped: 12 captured leave 11, with frames[1] landing
    // in out[0].
    const int captured = backtrace(frames, static_cast<int>(count) + kSkippedFrames);
    if (captured <= kSkippedFrames)
        return 0;
    const uint32_t kept = static_cast<uint32_t>(captured - kSkippedFrames);
    for (uint32_t i = 0; i < kept; ++i)
        out[i] = reinterpret_cast<uintptr_t>(frames[i + kSkippedFrames]);
    return kept;
}

uint32_t EnumerateModules(ModuleRecord* out, uint32_t maximum)
{
    if (out == nullptr || maximum == 0)
        return 0;
    ModuleListing listing{out, maximum, 0};
    dl_iterate_phdr(AddModule, &listing);
    return listing.count;
}

size_t FormatCallstackLine(char* out, size_t size, uint32_t index, uint64_t address, const ModuleRecord* modules,
                           uint32_t moduleCount)
{
    if (out == nullptr || size == 0)
        return 0;
    const ModuleRecord* module = nullptr;
    for (uint32_t m = 0; m < moduleCount && modules[m].name[0] != '\0'; ++m)
    {
        // The lower bound is tested first, since the subtraction would wrap for an address below
        // the base.
        if (address >= modules[m].base && address - modules[m].base < modules[m].size)
        {
            module = &modules[m];
            break;
        }
    }
    int written;
    if (module != nullptr)
        written = std::snprintf(out, size, "%u: %s: %#018" PRIx64 " + %#018" PRIx64 "\n", index, module->name,
                                module->base, address - module->base);
    else
        written = std::snprintf(out, size, "%u: (Unknown Module): %#018" PRIx64 "\n", index, address);
    if (written < 0)
    {
        out[0] = '\0';
        return 0;
    }
    // snprintf returns the length it wanted; a 600-character line in a 512-byte buffer is reported
    // as 511, the length really written.
    return static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
}

void PrintCallstack(char* text, size_t size)
{
    uint64_t addresses[kCallstackDepth];
    const uint32_t captured = CaptureCallstack(addresses, kCallstackDepth);
    // Static: a crash handler runs on a small alternate stack, and only one crash is ever handled.
    static ModuleRecord sModules[kMaxModules];
    const uint32_t moduleCount = EnumerateModules(sModules, kMaxModules);

    size_t used = text != nullptr ? strnlen(text, size) : 0;
    LogPrint("\nCallstack:\n");
    for (uint32_t i = 0; i < captured && i < kCallstackDepth && addresses[i] != 0; ++i)
    {
        char line[512];
        const size_t length = FormatCallstackLine(line, sizeof(line), i, addresses[i], sModules, moduleCount);
        // Without room for a character and the terminator nothing more is appended, though the log
        // still gets the line. The test also keeps the subtraction below from wrapping when the
        // text came in full and unterminated.
        if (text != nullptr && used + 1 < size)
        {
            const size_t room = size - 1 - used;
            const size_t copied = length < room ? length : room;
            std::memcpy(text + used, line, copied);
            used += copied;
            text[used] = '\0';
        }
        LogPrint("%s", line);
    }
    LogPrint("\n");
}

} // namespace zarn
