#pragma once
// The bit-packed encoding of everything sent between machines. Fields of any width are packed most
// significant bit first; bits fill each byte from 0x80 down, and a field starts wherever the previous one
// ended. Both ends run this code, so every rule here is wire format: change nothing without changing the
// network version.
//
// Misuse (a bit count out of range, a value too large for its field) is reported as a failed check and the
// operation goes on as documented at each check. Short data is an ordinary result for the reader: a read that
// fails returns false and leaves the reader where it was.

#include "zarn_sys/memory_stream.h"
#include "zarn_sys/stream.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zarn
{

class BitStreamWriter
{
public:
    // The stream is borrowed and must outlive the writer.
    explicit BitStreamWriter(Stream& stream);
    // Writes a partly filled byte when the stream can still write.
    virtual ~BitStreamWriter();
    BitStreamWriter(const BitStreamWriter&) = delete;
    BitStreamWriter& operator=(const BitStreamWriter&) = delete;

    // Drops a partly filled byte without writing it, e.g. after the owner cleared the stream.
    virtual void Reset();

    // The low nrBits (1..64) of value; value must fit.
    void WriteBits(uint64_t value, int32_t nrBits)
    {
        if (nrBits >= 1 && nrBits <= 64 && (nrBits == 64 || (value >> nrBits) == 0)) [[likely]]
            PutBits(value, nrBits);
        else
            WriteBitsChecked(value, nrBits);
    }
    // Two's complement in nrBits (1..64); value must lie in [-2^(n-1), 2^(n-1) - 1].
    void WriteSignedBits(int64_t value, int32_t nrBits);
    void WriteBool(bool value) { PutBits(value ? 1 : 0, 1); }
    void WriteUInt8(uint8_t value, int32_t nrBits = 8)
    {
        if (nrBits > 8) [[unlikely]]
            ReportTooWide(8, value, nrBits);
        WriteBits(value, nrBits);
    }
    void WriteUInt16(uint16_t value, int32_t nrBits = 16)
    {
        if (nrBits > 16) [[unlikely]]
            ReportTooWide(16, value, nrBits);
        WriteBits(value, nrBits);
    }
    void WriteUInt32(uint32_t value, int32_t nrBits = 32)
    {
        if (nrBits > 32) [[unlikely]]
            ReportTooWide(32, value, nrBits);
        WriteBits(value, nrBits);
    }
    void WriteInt32(int32_t value, int32_t nrBits = 32);
    // LEB128: 7-bit groups, least significant first, each an 8-bit field with 0x80 when another follows.
    // Readers take at most 5 groups, so only values below 2^35 travel.
    void WriteVarUInt(uint64_t value);
    // Varint byte count, then the bytes; no terminator. Readers refuse more than kMaxStringLength bytes.
    void WriteString(const char* text);
    void WriteBytes(const void* bytes, size_t count);
    // The IEEE bit pattern, least significant byte first.
    void WriteFloat(float value);
    void WriteHalfFloat(float value);
    // An nrBits code over [min, max]; values outside the range take the nearest end code.
    void WriteQuantizedFloat(float value, int32_t nrBits, float min, float max);
    void WriteQuantizedDouble(double value, int32_t nrBits, double min, double max);

    // Writes a partly filled byte (low bits 0); the next field starts on a byte boundary.
    void Flush();
    void FlushIfWritable();

    // Runs after a failed check is reported, before the check's assertion.
    void SetErrorCallback(std::function<void()> callback) { m_errorCallback = std::move(callback); }

private:
    // value holds exactly nrBits (1..64) significant bits. The free low bits of the current byte fill first,
    // then whole bytes go to the stream, then the rest starts a new current byte from its top.
    void PutBits(uint64_t value, int32_t nrBits)
    {
        if (m_currentBit < 1) [[unlikely]]
            RecoverCurrentBit();
        if (nrBits < m_currentBit)
        {
            m_currentBit -= nrBits;
            m_currentByte = static_cast<uint8_t>(m_currentByte | (value << m_currentBit));
            return;
        }
        nrBits -= m_currentBit;
        EmitByte(static_cast<uint8_t>(m_currentByte | (value >> nrBits)));
        while (nrBits >= 8)
        {
            nrBits -= 8;
            EmitByte(static_cast<uint8_t>(value >> nrBits));
        }
        m_currentBit = 8 - nrBits;
        m_currentByte = nrBits == 0 ? 0 : static_cast<uint8_t>(value << m_currentBit);
    }
    // A memory stream (the usual target) is called directly: the byte call is the cost of every field.
    void EmitByte(uint8_t value)
    {
        if (m_memoryStream != nullptr) [[likely]]
            m_memoryStream->WriteByte(value);
        else
            m_stream->WriteByte(value);
    }
    void WriteBitsChecked(uint64_t value, int32_t nrBits);
    void ReportTooWide(int32_t typeBits, uint32_t value, int32_t nrBits);
    void RecoverCurrentBit();
    void Fail(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

    Stream* m_stream;
    MemoryStream* m_memoryStream;
    uint8_t m_currentByte = 0;
    int32_t m_currentBit = 8;
    std::function<void()> m_errorCallback;
};

// A named section of a written stream, for debugging views of what was written: its name and 16 bytes of
// the viewer's own.
struct BitStreamMarker
{
    std::string name;
    uint8_t data[16] = {};
};
using BitStreamMarkerList = std::vector<BitStreamMarker>;

// A writer that also takes named section markers, for the blob writers that hand their bytes on together with
// a marker list. Markers add no bits, and the list is kept as it was given: this build records none.
class MarkedBitStreamWriter final : public BitStreamWriter
{
public:
    // Both are borrowed and must outlive the writer.
    MarkedBitStreamWriter(Stream& stream, BitStreamMarkerList& markers) : BitStreamWriter(stream), mMarkers(&markers) {}

    [[gnu::format(printf, 2, 3)]] void BeginMarker(const char* format, ...) { (void)format; }
    void EndMarker() {}
    const BitStreamMarkerList& GetMarkers() const { return *mMarkers; }

private:
    BitStreamMarkerList* mMarkers;
};

class BitStreamReader
{
public:
    static constexpr uint32_t kMaxStringLength = 4096;

    // The stream is borrowed, positioned at the first byte of the data, and must outlive the reader.
    explicit BitStreamReader(Stream& stream);
    virtual ~BitStreamReader() = default;
    BitStreamReader(const BitStreamReader&) = delete;
    BitStreamReader& operator=(const BitStreamReader&) = delete;

    // The raw cores: nrBits (1..64) without testing what is available first. Taken inline in every typed read, so
    // that a loop of reads keeps its state in registers.
    [[gnu::always_inline]] inline uint64_t ReadBits(int32_t nrBits)
    {
        if (nrBits >= 1 && nrBits <= kWordFieldBits && m_currentBit > 0) [[likely]]
        {
            if (nrBits < m_currentBit)
            {
                m_currentBit -= nrBits;
                return (static_cast<uint32_t>(m_currentByte) >> m_currentBit) & ((1u << nrBits) - 1u);
            }
            if (m_memoryStream != nullptr &&
                m_memoryStream->GetPosition() + 8 <= m_memoryStream->GetLength()) [[likely]]
                return ReadFromWord(nrBits);
            if (nrBits <= 8)
                return ReadSmall(nrBits);
        }
        return ReadBitsChecked(nrBits);
    }
    int64_t ReadSignedBits(int32_t nrBits);

    // Each clears its output, tests that enough bits are left and returns false without consuming anything
    // when they are not.
    bool ReadBool(bool& out)
    {
        out = false;
        if (GetBitsAvailable() < 1)
            return false;
        out = ReadBits(1) != 0;
        return true;
    }
    bool ReadUInt8(uint8_t& out, int32_t nrBits = 8) { return ReadUnsigned(out, nrBits); }
    bool ReadUInt16(uint16_t& out, int32_t nrBits = 16) { return ReadUnsigned(out, nrBits); }
    bool ReadUInt32(uint32_t& out, int32_t nrBits = 32) { return ReadUnsigned(out, nrBits); }
    bool ReadUInt64(uint64_t& out, int32_t nrBits = 64) { return ReadUnsigned(out, nrBits); }
    bool ReadInt32(int32_t& out, int32_t nrBits = 32);
    bool ReadInt64(int64_t& out, int32_t nrBits = 64);
    // At most 5 groups. On failure the reader is left where it was and out keeps the groups gathered.
    bool ReadVarUInt(uint64_t& out);
    // Fails on a length above kMaxStringLength; on failure the reader is left where it was and out keeps
    // the bytes gathered.
    virtual bool ReadString(std::string& out);
    // The buffer is untouched on failure.
    bool ReadBytes(void* buffer, size_t count);
    bool ReadFloat(float& out);
    bool ReadHalfFloat(float& out);
    bool ReadQuantizedFloat(float& out, int32_t nrBits, float min, float max);
    bool ReadQuantizedDouble(double& out, int32_t nrBits, double min, double max);

    // Drops the rest of a partly consumed byte.
    void AlignToByte();
    // Loads the byte at the stream's position again, after the owner moved the stream.
    void Reset();

    // Bits left to read: the stream's remaining bytes and the unconsumed bits of the byte held ahead.
    int64_t GetBitsAvailable() const
    {
        if (m_memoryStream != nullptr) [[likely]]
            return (m_memoryStream->GetLength() - m_memoryStream->GetPosition()) * 8 + m_currentBit;
        return (m_stream->GetLength() - m_stream->GetPosition()) * 8 + m_currentBit;
    }

private:
    struct Mark
    {
        int64_t position;
        uint8_t currentByte;
        int32_t currentBit;
    };
    Mark Save() const;
    void Restore(const Mark& mark);
    void LoadNextByte()
    {
        uint8_t next = 0;
        const bool got = m_memoryStream != nullptr ? m_memoryStream->ReadByte(next) : m_stream->ReadByte(next);
        if (got) [[likely]]
        {
            m_currentByte = next;
            m_currentBit = 8;
            return;
        }
        m_currentByte = 0;
        m_currentBit = 0;
    }
    // The widest field the word read below takes: the held byte's last bit and 56 more from the next 8 bytes.
    static constexpr int32_t kWordFieldBits = 57;
    // nrBits (at least the held byte's bits, at most kWordFieldBits) while 8 bytes lie past the position: the
    // held byte's rest, then the top of the next bytes read as one big-endian word. The byte holding the next
    // unread bit is then the one held ahead, as a byte-by-byte read would leave it.
    uint64_t ReadFromWord(int32_t nrBits)
    {
        const int32_t below = nrBits - m_currentBit;
        const uint64_t high = m_currentByte & ((1u << m_currentBit) - 1u);
        const uint64_t position = static_cast<uint64_t>(m_memoryStream->GetPosition());
        const uint8_t* next = m_memoryStream->GetData() + position;
        uint64_t word;
        std::memcpy(&word, next, sizeof(word));
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        const uint64_t low = below == 0 ? 0 : word >> (64 - below);
        m_currentByte = next[below / 8];
        m_currentBit = 8 - below % 8;
        m_memoryStream->SetPosition(position + static_cast<uint64_t>(below / 8) + 1);
        return (high << below) | low;
    }
    // 1..8 bits while the current byte holds at least one: within it, or its rest and the top of the next.
    uint64_t ReadSmall(int32_t nrBits)
    {
        if (nrBits < m_currentBit)
        {
            m_currentBit -= nrBits;
            return (static_cast<uint32_t>(m_currentByte) >> m_currentBit) & ((1u << nrBits) - 1u);
        }
        const int32_t rest = nrBits - m_currentBit;
        const uint32_t high = m_currentByte & ((1u << m_currentBit) - 1u);
        LoadNextByte();
        if (rest == 0)
            return high;
        if (m_currentBit == 0) [[unlikely]]
        {
            ReportStreamDry(rest);
            return high;
        }
        m_currentBit = 8 - rest;
        return (high << rest) | (static_cast<uint32_t>(m_currentByte) >> m_currentBit);
    }
    // An unsigned field into a type of its width: out is 0 and the reader untouched when too few bits are left;
    // a field wider than the type is reported and then read cut to the type.
    template <typename T> bool ReadUnsigned(T& out, int32_t nrBits)
    {
        // A field within the byte held ahead: its bits are there, and it is narrower than any type.
        if (nrBits >= 1 && nrBits < m_currentBit) [[likely]]
        {
            m_currentBit -= nrBits;
            out = static_cast<T>((static_cast<uint32_t>(m_currentByte) >> m_currentBit) & ((1u << nrBits) - 1u));
            return true;
        }
        out = 0;
        if (GetBitsAvailable() < nrBits)
            return false;
        constexpr int32_t typeBits = int32_t(sizeof(T) * 8);
        if constexpr (typeBits < 64)
        {
            if (nrBits > typeBits) [[unlikely]]
                ReportTooWide(typeBits, nrBits);
        }
        out = static_cast<T>(ReadBits(nrBits));
        return true;
    }
    uint64_t ReadBitsChecked(int32_t nrBits);
    void ReportTooWide(int32_t typeBits, int32_t nrBits);
    void ReportStreamDry(int32_t bitsRemaining);
    bool ReadVarUIntFields(uint64_t& out);
    void Fail(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

    Stream* m_stream;
    MemoryStream* m_memoryStream;
    // Read one byte ahead of the bits consumed.
    uint8_t m_currentByte = 0;
    // Unconsumed bits of m_currentByte; 0 when the stream had no byte left.
    int32_t m_currentBit = 0;
};

} // namespace zarn
