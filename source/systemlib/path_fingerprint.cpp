/*
 * Turns a path into letters by mixing its bytes with a repeating key and a running counter, then
 * logs the result. The same path and key give the same text, which is what makes reports
 * comparable.
 */
#include "systemlib/path_fingerprint.h"

#include "systemlib/build_info.h"
#include "systemlib/os_path.h"
#include "util/logger.h"

#include <cstdint>
#include <cstring>

std::string MakePathFingerprint(const std::u16string& widePath)
{
    static const char* const sKey = BuildInfo::GetProductName();
    static const size_t sKeyLength = std::strlen(sKey);

    std::string result;
    // Each 16-bit unit has two bytes and each byte gives two letters.
    result.reserve(widePath.size() * 4);
    uint32_t c = 0;
    size_t i = 0;
    for (char16_t unit : widePath)
    {
        const uint8_t bytes[2] = {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)};
        for (uint8_t byte : bytes)
        {
            // The length test also avoids a modulo by zero.
            const auto d =
                static_cast<uint8_t>(byte ^ (sKeyLength > 0 ? static_cast<uint8_t>(sKey[i % sKeyLength]) : uint8_t{0}));
            // c stays even, so the two offsets reach at most 8 and 9 and the letters end at 'y'. A
            // mixed byte 0x4F at c = 0 gives 'p' (15 + 0) and 'f' (4 + 1).
            result += static_cast<char>('a' + (d & 15) + (c % 10));
            result += static_cast<char>('a' + (d >> 4) + ((c + 1) % 10));
            c += 2;
            ++i;
        }
    }
    return result;
}

void LogPathFingerprint(const char* virtualPath)
{
    const std::string fingerprint = MakePathFingerprint(OS_ToWidePath(virtualPath));
    LogPrintf(LogLevel_Normal, LogChannel_General, "[CRITICAL] Fingerprint:%s.", fingerprint.c_str());
}
