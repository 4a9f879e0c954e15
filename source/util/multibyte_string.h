#pragma once
// UTF-8 text routines for the text layer and the scripts' string functions. Texts are zero-terminated;
// malformed input is reported through assertions and decoded as far as it goes, never past the terminator.

#include <cstdint>
#include <string>

class MultiByteString
{
public:
    // 1 to 6 bytes (the six-byte scheme of RFC 2279; surrogates encoded like any other value).
    static void AppendCodepoint(std::string& text, int32_t codepoint);
    // Moves the cursor past the sequence; a sequence cut short by the terminator leaves the cursor on it.
    static uint32_t DecodeCodepoint(const char*& cursor);
    // Bytes written plus one for the terminator, or -1 for a buffer smaller than 5 bytes.
    static int32_t EncodeCodepoint(uint32_t codepoint, char* buffer, int32_t bufferSize);
    static int32_t CharCount(const char* text);
    static int32_t NextCharOffset(const char* text, int32_t offset);
    static int32_t PrevCharOffset(const char* text, int32_t offset);
    // Character positions from 0; negative ones count from the end (-1 the last); last is inclusive.
    static std::string SubString(const char* text, int32_t first, int32_t last);
    // ASCII and the Latin-1 letters of U+00C0 to U+00FE.
    static std::string ToLower(const char* text);
    static std::string ToUpper(const char* text);
    // UTF-16 with surrogate pairs; malformed sequences become U+FFFD. The units written including the
    // terminator, or 0 when the buffer is too small.
    static int32_t ToWide(const char* text, char16_t* buffer, int32_t bufferSize);
};
