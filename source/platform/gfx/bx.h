#pragma once
// The few bx facilities the engine uses beside the GPU layer: the allocator interface, a process-wide default
// allocator over malloc and free, and the byte-count formatting of statistics.

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace bx
{

struct AllocatorI
{
    virtual ~AllocatorI() = default;
    // size 0 frees ptr and returns null; a null ptr allocates; otherwise reallocates.
    virtual void* realloc(void* ptr, size_t size, size_t align, const char* file, uint32_t line) = 0;
};

class DefaultAllocator final : public AllocatorI
{
public:
    void* realloc(void* ptr, size_t size, size_t /*align*/, const char* /*file*/, uint32_t /*line*/) override
    {
        if (size == 0)
        {
            std::free(ptr);
            return nullptr;
        }
        return std::realloc(ptr, size);
    }
};

struct Units
{
    enum Enum
    {
        Kilo, // 1000
        Kibi, // 1024
    };
};

// "12.34 MiB": the value in the largest unit that keeps it at least 1, with two decimals; the length written.
inline int32_t prettify(char* out, int32_t max, uint64_t value, Units::Enum units = Units::Kibi)
{
    static const char* const kKibi[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    static const char* const kKilo[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    const double step = units == Units::Kibi ? 1024.0 : 1000.0;
    double scaled = double(value);
    int unit = 0;
    while (scaled >= step && unit < 6)
    {
        scaled /= step;
        ++unit;
    }
    if (out == nullptr || max <= 0)
        return 0;
    const int written =
        std::snprintf(out, size_t(max), "%0.2f %s", scaled, units == Units::Kibi ? kKibi[unit] : kKilo[unit]);
    return written < 0 ? 0 : (written >= max ? max - 1 : written);
}

} // namespace bx
