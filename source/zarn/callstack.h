#pragma once
// Native call stacks: capture, the loaded modules, and the readable listing that crashes and script
// errors log. Safe to use from a crash handler: nothing here allocates once InitCallstackCapture has run,
// and the listing goes into a caller's fixed buffer.

#include <cstddef>
#include <cstdint>

namespace zarn
{

constexpr uint32_t kCallstackDepth = 32;
constexpr uint32_t kMaxModules = 256;
constexpr size_t kModuleNameSize = 256;

struct ModuleRecord
{
    char name[kModuleNameSize]; // empty for the end of a listing
    uint64_t base;
    uint32_t size;
};

// Loads what the first capture would otherwise load lazily (and allocate for); run at start-up.
void InitCallstackCapture();
// Up to count return addresses of the calling thread, innermost first, skipping this function's own
// frames; the rest of out is zeroed. count must be below 100 (reported otherwise, and cut to 99).
uint32_t CaptureCallstack(uint64_t* out, uint32_t count);
// The loaded modules in the order the loader lists them, the program itself by its path; at most maximum.
uint32_t EnumerateModules(ModuleRecord* out, uint32_t maximum);
// One listing line for address i: "i: module: base + offset" or "i: (Unknown Module): address".
// Returns the length written (cut to size - 1).
size_t FormatCallstackLine(char* out, size_t size, uint32_t index, uint64_t address, const ModuleRecord* modules,
                           uint32_t moduleCount);
// Captures the calling thread's stack, logs "Callstack:" and one line a frame, and appends the lines to the
// text (NUL-terminated, cut to size - 1).
void PrintCallstack(char* text, size_t size);

} // namespace zarn
