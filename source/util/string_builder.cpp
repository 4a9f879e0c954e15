#include "util/string_builder.h"

#include "util/logger.h"

#include <cstdio>
#include <cstring>

namespace
{
// Room the number appenders make before formatting.
constexpr uint32_t kNumberRoom = 24;
} // namespace

StringBuilder::StringBuilder(uint32_t size) : mStringData(new char[size_t(size) + 1]), mBuffSize(size)
{
    mStringData[0] = '\0';
    mWritePointer = mStringData;
}

StringBuilder::~StringBuilder()
{
    delete[] mStringData;
}

void StringBuilder::GrowTo(uint64_t newSize)
{
    // The capacity is 32-bit; a text that would need more stays where it is and later appends are cut.
    if (newSize > UINT32_MAX - 1u)
        newSize = UINT32_MAX - 1u;
    if (newSize <= mBuffSize)
        return;
    const uint32_t used = GetLength();
    char* grown = new char[size_t(newSize) + 1];
    std::memcpy(grown, mStringData, size_t(used) + 1);
    delete[] mStringData;
    mStringData = grown;
    mWritePointer = grown + used;
    mBuffSize = uint32_t(newSize);
}

void StringBuilder::AppendCStr(const char* text)
{
    if (!text)
        return;
    for (const char* p = text; *p; ++p)
    {
        if (Room() < 2)
        {
            // Doubling alone never leaves a zero-sized buffer.
            const uint64_t doubled = uint64_t(mBuffSize) * 2;
            GrowTo(doubled >= uint64_t(GetLength()) + 2 ? doubled : uint64_t(GetLength()) + 2);
            if (Room() < 1)
                break;
        }
        *mWritePointer++ = *p;
    }
    *mWritePointer = '\0';
    ZARN_ASSERT(mWritePointer - mStringData <= (int)mBuffSize);
}

void StringBuilder::AppendBytes(const char* bytes, size_t count)
{
    if (Room() < count)
        GrowTo((uint64_t(GetLength()) + count) * 2);
    if (count > Room())
        count = Room();
    std::memcpy(mWritePointer, bytes, count);
    mWritePointer += count;
    *mWritePointer = '\0';
    ZARN_ASSERT(mWritePointer - mStringData <= (int)mBuffSize);
}

void StringBuilder::AppendString(const std::string& text)
{
    AppendCStr(mStringPrefix.c_str());
    AppendBytes(text.data(), text.size());
    AppendCStr(mStringSuffix.c_str());
}

void StringBuilder::AppendNumber(const char* text)
{
    AppendCStr(mNumberPrefix.c_str());
    if (Room() < kNumberRoom)
        GrowTo((uint64_t(GetLength()) + kNumberRoom) * 2);
    // Formatted apart and then appended, so a number longer than the reserved room is kept whole.
    AppendBytes(text, std::strlen(text));
    AppendCStr(mNumberSuffix.c_str());
}

void StringBuilder::AppendInt(int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d", value);
    AppendNumber(text);
}

void StringBuilder::AppendUInt(uint32_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%u", value);
    AppendNumber(text);
}

void StringBuilder::AppendFloat(float value)
{
    // The widest float in "%2.2f" is 39 digits, a sign, a point and two decimals.
    char text[64];
    std::snprintf(text, sizeof(text), "%2.2f", double(value));
    AppendNumber(text);
}
