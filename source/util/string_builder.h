#pragma once
// A growing text for debug descriptions. Always zero-terminated; numbers and strings can carry decorations
// the owner sets (all empty at construction).

#include <cstdint>
#include <string>

class StringBuilder
{
public:
    // An empty text in a buffer of size + 1 bytes; a size of 0 is fine, the buffer grows on the first append.
    explicit StringBuilder(uint32_t size);
    virtual ~StringBuilder();
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    void AppendCStr(const char* text);
    // String prefix, the string's bytes, string suffix.
    void AppendString(const std::string& text);
    // Number prefix, the number ("%d", "%u", "%2.2f"), number suffix.
    void AppendInt(int32_t value);
    void AppendUInt(uint32_t value);
    void AppendFloat(float value);

    const char* GetText() const { return mStringData; }
    uint32_t GetLength() const { return uint32_t(mWritePointer - mStringData); }
    uint32_t GetBufferSize() const { return mBuffSize; }

    std::string mNumberPrefix;
    std::string mNumberSuffix;
    std::string mStringPrefix;
    std::string mStringSuffix;

private:
    uint32_t Room() const { return mBuffSize - GetLength(); }
    void GrowTo(uint64_t newSize);
    void AppendBytes(const char* bytes, size_t count);
    void AppendNumber(const char* text);

    char* mStringData;
    char* mWritePointer;
    uint32_t mBuffSize;
};
