// The UTF-8 routines over arbitrary zero-terminated bytes: none may read past the terminator.
#include "util/multibyte_string.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Reads the input as two integers and a text, then aborts as soon as one routine breaks its bound
// or a round trip fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The eight bytes become first and last, so an input of exactly eight still runs, with an
    // empty text.
    if (size < 8)
        return 0;
    int32_t first;
    int32_t last;
    std::memcpy(&first, data, 4);
    std::memcpy(&last, data + 4, 4);
    // An exact-size copy, so that any read past the terminator is caught.
    std::vector<char> bytes(data + 8, data + size);
    bytes.push_back('\0');
    const char* text = bytes.data();
    // A NUL inside the input ends the text early, so length can be smaller than the copied bytes.
    const int32_t length = int32_t(std::strlen(text));

    const int32_t count = MultiByteString::CharCount(text);
    if (count < 0 || count > length)
        std::abort();

    // Each step must advance without passing length; otherwise this walk would not end.
    for (int32_t offset = 0; offset < length;)
    {
        const int32_t next = MultiByteString::NextCharOffset(text, offset);
        if (next <= offset || next > length)
            std::abort();
        offset = next;
    }
    for (int32_t offset = length; offset > 0;)
    {
        const int32_t previous = MultiByteString::PrevCharOffset(text, offset);
        if (previous >= offset || previous < 0)
            std::abort();
        offset = previous;
    }

    for (const char* cursor = text; *cursor;)
    {
        const char* before = cursor;
        MultiByteString::DecodeCodepoint(cursor);
        if (cursor <= before || cursor > text + length)
            std::abort();
    }

    const std::string sub = MultiByteString::SubString(text, first, last);
    if (sub.size() > size_t(length))
        std::abort();
    if (MultiByteString::ToLower(text).size() != size_t(length) ||
        MultiByteString::ToUpper(text).size() != size_t(length))
        std::abort();

    // One unit per byte plus the terminator is enough room, since no UTF-8 sequence becomes more
    // UTF-16 units than it has bytes.
    std::vector<char16_t> wide(size_t(length) + 1);
    if (MultiByteString::ToWide(text, wide.data(), int32_t(wide.size())) == 0)
        std::abort();

    char encoded[8];
    const uint32_t codepoint = uint32_t(first);
    if (MultiByteString::EncodeCodepoint(codepoint, encoded, 8) < 2)
        std::abort();
    std::string appended;
    // The mask keeps the signed argument non-negative: first = -1 appends 0x7FFFFFFF, and the same
    // value must decode back.
    MultiByteString::AppendCodepoint(appended, int32_t(codepoint & 0x7FFFFFFF));
    const char* cursor = appended.c_str();
    if (MultiByteString::DecodeCodepoint(cursor) != (codepoint & 0x7FFFFFFF))
        std::abort();
    return 0;
}
