/*
 * Packs fields of arbitrary bit width into a stream and unpacks them in the same order. The writer
 * gathers bits in one pending byte and counts its free bits, sending the byte on once it is full;
 * the reader holds one byte ahead and counts its unread bits. The common paths are inline in the
 * classes, and the code here takes over for checks, signed or very wide fields, the end of the
 * data, strings and floats. Widths and value ranges are not stored, so both sides must make
 * matching calls.
 */
#include "zarn_sys/bit_stream.h"

#include "zarn_sys/assert.h"
#include "zarn_sys/half_float.h"
#include "zarn_sys/log_print.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

namespace zarn
{

namespace
{

// The largest value of an n-bit field, for n in 1..64; 0 for no bits.
uint64_t MaxFieldValue(int32_t nrBits)
{
    if (nrBits <= 0)
        return 0;
    if (nrBits >= 64)
        return ~uint64_t(0);
    return (uint64_t(1) << nrBits) - 1;
}

// Codes are computed in the operation's own precision and clamped before they become integers: values
// beyond max (or so large that the scaled value leaves every integer range) take the largest code, values
// below min and NaN take 0.
template <typename Real> Real DequantizeCode(uint64_t code, int32_t nrBits, Real min, Real max)
{
    const uint64_t maxCode = MaxFieldValue(nrBits);
    if (maxCode == 0)
        return min;
    return static_cast<Real>(code) / static_cast<Real>(maxCode) * (max - min) + min;
}

// Over [0, 1] in 8 bits, 0.5 scales to 127.5 and truncates to 127; code 128 decodes to about
// 0.502, above the value, so 127 stays.
template <typename Real> uint64_t QuantizeCode(Real value, int32_t nrBits, Real min, Real max)
{
    const uint64_t maxCode = MaxFieldValue(nrBits);
    const Real scaledMax = static_cast<Real>(maxCode);
    const Real code = (value - min) * scaledMax / (max - min);
    // Written as a negation because a comparison with NaN is false, which sends NaN here too.
    if (!(code > Real(0)))
        return 0;
    // Must precede the cast: converting a floating value outside the integer's range is undefined.
    if (code >= scaledMax)
        return maxCode;
    // The code truncates, and rounding can put a value the reader made from a code a hair below that code's
    // step: such a value keeps its code, so a value read and sent on does not lose a step at every sending.
    // Where the type cannot tell two neighbouring codes apart, the truncated code stays.
    uint64_t truncated = static_cast<uint64_t>(code);
    if (truncated < maxCode && DequantizeCode<Real>(truncated, nrBits, min, max) < value &&
        DequantizeCode<Real>(truncated + 1, nrBits, min, max) <= value)
        ++truncated;
    return truncated;
}

} // namespace

// Expands at the call so that __LINE__ names the failing check; it works in both classes because
// each has its own Fail.
#define ZARN_BIT_STREAM_FAIL(...) Fail(__LINE__, __VA_ARGS__)

// ---------------------------------------------------------------------------------------------------------
// Writer

namespace
{
MemoryStream* AsMemoryStream(Stream& stream)
{
    // The kind tag is only a claim (any stream may pass it): ask the type itself.
    return dynamic_cast<MemoryStream*>(&stream);
}
} // namespace

BitStreamWriter::BitStreamWriter(Stream& stream) : m_stream(&stream), m_memoryStream(AsMemoryStream(stream)) {}

BitStreamWriter::~BitStreamWriter()
{
    FlushIfWritable();
}

void BitStreamWriter::Fail(int line, const char* format, ...)
{
    LogPrint("Assert Failed: %s, line %d:", __FILE__, line);
    va_list args;
    va_start(args, format);
    LogPrintV(format, args);
    va_end(args);
    if (m_errorCallback)
        m_errorCallback();
    (void)ZARN_CHECK(false);
}

// m_currentBit counts the free low bits, so 8 means an empty byte.
void BitStreamWriter::Reset()
{
    m_currentByte = 0;
    m_currentBit = 8;
}

void BitStreamWriter::RecoverCurrentBit()
{
    ZARN_BIT_STREAM_FAIL("INVALID WRITE: CurrentBit should be > 0, but it is %d.\n", m_currentBit);
    // Treat the byte as full so that the field can go on.
    EmitByte(m_currentByte);
    Reset();
}

// Reached from WriteBits when its inline test fails. A bad width writes nothing; a value too large
// is cut to its low bits and still takes its full width, so 300 in 8 bits goes out as 44.
void BitStreamWriter::WriteBitsChecked(uint64_t value, int32_t nrBits)
{
    if (nrBits <= 0)
    {
        ZARN_BIT_STREAM_FAIL("INVALID WRITE: Nr Bits should be above 0. Value: %" PRIu64 " NrBits: %d\n", value,
                             nrBits);
        return;
    }
    if (nrBits > 64)
    {
        ZARN_BIT_STREAM_FAIL("INVALID WRITE: Trying to write a uint64_t value in more than 64 bits. Value=%" PRIu64
                             ", NrBits=%d\n",
                             value, nrBits);
        return;
    }
    const uint64_t maxValue = MaxFieldValue(nrBits);
    if (value > maxValue)
    {
        ZARN_BIT_STREAM_FAIL("INVALID WRITE: Trying to write a value that is larger than the nr of bits allows. "
                             "Value=%" PRIu64 ", NrBits=%d (max value=%" PRIu64 ")\n",
                             value, nrBits, maxValue);
        value &= maxValue;
    }
    PutBits(value, nrBits);
}

void BitStreamWriter::WriteSignedBits(int64_t value, int32_t nrBits)
{
    if (nrBits <= 0)
    {
        ZARN_BIT_STREAM_FAIL("INVALID WRITE: Nr Bits should be above 0. Value: %" PRId64 " NrBits: %d\n", value,
                             nrBits);
        return;
    }
    if (nrBits > 64)
    {
        ZARN_BIT_STREAM_FAIL("INVALID WRITE: Trying to write a int64_t value in more than 64 bits. Value= %" PRId64
                             ", NrBits=%d\n",
                             value, nrBits);
        return;
    }
    // At 64 bits every int64_t fits, and the shift below would overflow. For 4 bits the limits
    // come out as 7 and -8.
    if (nrBits < 64)
    {
        const int64_t highest = (int64_t(1) << (nrBits - 1)) - 1;
        const int64_t lowest = -highest - 1;
        // Values out of range are reported but still written, cut to the field: 9 in 4 bits goes
        // out as 1001, which reads back as -7.
        if (value < lowest)
            ZARN_BIT_STREAM_FAIL("INVALID WRITE: Trying to write a value of  %" PRId64 " in %d bits.\n", value, nrBits);
        if (value > highest)
            ZARN_BIT_STREAM_FAIL("INVALID WRITE: Trying to write a value of  %" PRId64 " in %d bits.\n", value, nrBits);
    }
    // The mask clears the sign bits above the field, which PutBits would otherwise merge into the
    // bits of earlier fields. -3 in 4 bits becomes 1101.
    PutBits(static_cast<uint64_t>(value) & MaxFieldValue(nrBits), nrBits);
}

void BitStreamWriter::ReportTooWide(int32_t typeBits, uint32_t value, int32_t nrBits)
{
    const int shown = static_cast<int>(value);
    switch (typeBits)
    {
    case 8:
        ZARN_BIT_STREAM_FAIL(
            "INVALID WRITE: Trying to write a uint8_t value in more than 8 bits. Value=%d, NrBits=%d\n", shown, nrBits);
        break;
    case 16:
        ZARN_BIT_STREAM_FAIL(
            "INVALID WRITE: Trying to write a uint16_t value in more than 16 bits. Value=%d, NrBits=%d\n", shown,
            nrBits);
        break;
    default:
        ZARN_BIT_STREAM_FAIL(
            "INVALID WRITE: Trying to write a uint32_t value in more than 32 bits. Value=%d, NrBits=%d\n", shown,
            nrBits);
        break;
    }
}

void BitStreamWriter::WriteInt32(int32_t value, int32_t nrBits)
{
    if (nrBits > 32)
        ZARN_BIT_STREAM_FAIL(
            "INVALID WRITE: Trying to write a int32_t value in more than 32 bits. Value=%d, NrBits=%d\n", value,
            nrBits);
    WriteSignedBits(value, nrBits);
}

// 200 goes out as C8 01: the low 7 bits, 0x48, with the continue bit, then 1. Values up to 127, 0
// included, take one group.
void BitStreamWriter::WriteVarUInt(uint64_t value)
{
    while (value > 127)
    {
        WriteBits((value & 0x7F) | 0x80, 8);
        value >>= 7;
    }
    WriteBits(value, 8);
}

void BitStreamWriter::WriteString(const char* text)
{
    const size_t length = std::strlen(text);
    WriteVarUInt(length);
    WriteBytes(text, length);
}

void BitStreamWriter::WriteBytes(const void* bytes, size_t count)
{
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    // On a byte boundary the bytes go to the stream as they are: the same bits, without a call per byte.
    if (m_currentBit == 8 && count > 0)
    {
        // No bits are pending here, so going past PutBits keeps the order.
        if (m_memoryStream != nullptr)
            m_memoryStream->Write(data, count);
        else
            m_stream->Write(data, count);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        PutBits(data[i], 8);
}

// Four separate 8-bit fields, because one 32-bit field would put the most significant byte first.
// 1.0f, 0x3F800000, goes out as 00 00 80 3F.
void BitStreamWriter::WriteFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int shift = 0; shift < 32; shift += 8)
        PutBits((bits >> shift) & 0xFF, 8);
}

void BitStreamWriter::WriteHalfFloat(float value)
{
    PutBits(FloatToHalf(value), 16);
}

// The range is not sent: the reader must pass the same nrBits, min and max to get a value inside
// the range back to within one step.
void BitStreamWriter::WriteQuantizedFloat(float value, int32_t nrBits, float min, float max)
{
    WriteBits(QuantizeCode(value, nrBits, min, max), nrBits);
}

void BitStreamWriter::WriteQuantizedDouble(double value, int32_t nrBits, double min, double max)
{
    WriteBits(QuantizeCode(value, nrBits, min, max), nrBits);
}

// The reader must call AlignToByte at the matching place, or it would take the padding bits for
// data. With no bits pending nothing is written, so a second call adds no byte.
void BitStreamWriter::Flush()
{
    if (m_currentBit == 8)
        return;
    EmitByte(m_currentByte);
    Reset();
}

// The destructor relies on this: on a stream that can no longer write, the pending bits stay
// unwritten.
void BitStreamWriter::FlushIfWritable()
{
    if (m_currentBit != 8 && m_stream->CanWrite())
        Flush();
}

// ---------------------------------------------------------------------------------------------------------
// Reader

BitStreamReader::BitStreamReader(Stream& stream) : m_stream(&stream), m_memoryStream(AsMemoryStream(stream))
{
    // From here on the stream's position lies one past the byte being decoded, which is why
    // GetBitsAvailable adds m_currentBit to what the stream has left.
    LoadNextByte();
}

void BitStreamReader::Fail(int line, const char* format, ...)
{
    LogPrint("Assert Failed: %s, line %d:", __FILE__, line);
    va_list args;
    va_start(args, format);
    LogPrintV(format, args);
    va_end(args);
    (void)ZARN_CHECK(false);
}

BitStreamReader::Mark BitStreamReader::Save() const
{
    return {m_stream->GetPosition(), m_currentByte, m_currentBit};
}

// The held byte and its bit count match only the saved position, so without seeking all three stay
// as they are.
void BitStreamReader::Restore(const Mark& mark)
{
    if (!m_stream->CanSeek())
        return;
    m_stream->Seek(mark.position, SeekOrigin::Begin);
    m_currentByte = mark.currentByte;
    m_currentBit = mark.currentBit;
}

void BitStreamReader::Reset()
{
    LoadNextByte();
}

// At 8 the held byte is wholly unread, and loading another would lose it.
void BitStreamReader::AlignToByte()
{
    if (m_currentBit == 8)
        return;
    LoadNextByte();
}

// Takes what the inline ReadBits passes on: fields over kWordFieldBits, bad widths, an empty held
// byte, and fields over 8 bits where the word read cannot be used. A width above 64 is reported
// and read on; the first bits are shifted out and the last 64 remain.
uint64_t BitStreamReader::ReadBitsChecked(int32_t nrBits)
{
    if (nrBits > 64)
        ZARN_BIT_STREAM_FAIL("INVALID READ: Trying to read an uint64_t value in more than 64 bits. NrBits=%d\n",
                             nrBits);
    if (nrBits < 1)
    {
        ZARN_BIT_STREAM_FAIL("INVALID READ: nrBits should be more than 0. NrBits=%d\n", nrBits);
        return 0;
    }
    uint64_t result = 0;
    int32_t bitsRemaining = nrBits;
    while (bitsRemaining > 0)
    {
        if (m_currentBit <= 0)
        {
            ReportStreamDry(bitsRemaining);
            return result;
        }
        // With 3 unread bits and 5 wanted, the first round takes the held byte's low 3, the second
        // the top 2 of the next byte.
        const int32_t take = bitsRemaining < m_currentBit ? bitsRemaining : m_currentBit;
        bitsRemaining -= take;
        m_currentBit -= take;
        result = (result << take) | ((static_cast<uint32_t>(m_currentByte) >> m_currentBit) & ((1u << take) - 1u));
        // Loading at once keeps an unread bit held while the stream has data, so an m_currentBit
        // of 0 means it had nothing more.
        if (m_currentBit == 0)
            LoadNextByte();
    }
    return result;
}

// The sign comes from the first bit of the field: 1101 in 4 bits starts from all ones and ends as
// -3, while 0101 starts from 0 and ends as 5.
int64_t BitStreamReader::ReadSignedBits(int32_t nrBits)
{
    if (nrBits > 64)
        ZARN_BIT_STREAM_FAIL("INVALID READ: Trying to read an int64_t value in more than 64 bits. NrBits=%d\n", nrBits);
    if (nrBits < 1)
    {
        ZARN_BIT_STREAM_FAIL("INVALID READ: nrBits should be more than 0. NrBits=%d\n", nrBits);
        return 0;
    }
    if (m_currentBit <= 0)
        return 0;
    // Sign extension: start from all ones when the field's first bit is set and shift the field in below.
    uint64_t result = ((m_currentByte >> (m_currentBit - 1)) & 1) ? ~uint64_t(0) : 0;
    int32_t bitsRemaining = nrBits;
    while (bitsRemaining > 0)
    {
        if (!ZARN_CHECK((bitsRemaining <= 0) || (m_currentBit > 0)))
            return static_cast<int64_t>(result);
        const int32_t take = bitsRemaining < m_currentBit ? bitsRemaining : m_currentBit;
        bitsRemaining -= take;
        m_currentBit -= take;
        result = (result << take) | ((static_cast<uint32_t>(m_currentByte) >> m_currentBit) & ((1u << take) - 1u));
        if (m_currentBit == 0)
            LoadNextByte();
    }
    return static_cast<int64_t>(result);
}

void BitStreamReader::ReportStreamDry(int32_t bitsRemaining)
{
    ZARN_BIT_STREAM_FAIL("INVALID READ: Invalid stream state. bitsRemaining=%d, m_currentBit=%d \n", bitsRemaining,
                         m_currentBit);
}

void BitStreamReader::ReportTooWide(int32_t typeBits, int32_t nrBits)
{
    switch (typeBits)
    {
    case 8:
        ZARN_BIT_STREAM_FAIL("INVALID READ: Trying to read an uint8_t value in more than 8 bits. NrBits=%d\n", nrBits);
        break;
    case 16:
        ZARN_BIT_STREAM_FAIL("INVALID READ: Trying to read an uint16_t value in more than 16 bits. NrBits=%d\n",
                             nrBits);
        break;
    default:
        ZARN_BIT_STREAM_FAIL("INVALID READ: Trying to read an uint32_t value in more than 32 bits. NrBits=%d\n",
                             nrBits);
        break;
    }
}

bool BitStreamReader::ReadInt32(int32_t& out, int32_t nrBits)
{
    out = 0;
    if (GetBitsAvailable() < nrBits)
        return false;
    if (nrBits > 32)
        ZARN_BIT_STREAM_FAIL("INVALID READ: Trying to read an int32_t value in more than 32 bits. NrBits=%d\n", nrBits);
    out = static_cast<int32_t>(ReadSignedBits(nrBits));
    return true;
}

bool BitStreamReader::ReadInt64(int64_t& out, int32_t nrBits)
{
    out = 0;
    if (GetBitsAvailable() < nrBits)
        return false;
    out = ReadSignedBits(nrBits);
    return true;
}

// out must come in as 0, as the groups are merged into it. On failure the consumed groups are not
// given back: the callers hold a Mark for that. C8 01 gives 72 + (1 << 7) = 200; a fifth group
// with its top bit set fails.
bool BitStreamReader::ReadVarUIntFields(uint64_t& out)
{
    for (int group = 0; group < 5; ++group)
    {
        if (GetBitsAvailable() < 8)
            return false;
        const uint64_t field = ReadBits(8);
        out |= (field & 0x7F) << (7 * group);
        if ((field & 0x80) == 0)
            return true;
    }
    return false;
}

bool BitStreamReader::ReadVarUInt(uint64_t& out)
{
    out = 0;
    const Mark mark = Save();
    if (ReadVarUIntFields(out))
        return true;
    Restore(mark);
    return false;
}

// One mark taken before the length covers both parts, so a string cut short gives its length
// groups back as well.
bool BitStreamReader::ReadString(std::string& out)
{
    out.clear();
    const Mark mark = Save();
    uint64_t length = 0;
    if (!ReadVarUIntFields(length) || length > kMaxStringLength)
    {
        Restore(mark);
        return false;
    }
    out.reserve(length);
    for (uint64_t i = 0; i < length; ++i)
    {
        if (GetBitsAvailable() < 8)
        {
            Restore(mark);
            return false;
        }
        out.push_back(static_cast<char>(ReadBits(8)));
    }
    return true;
}

bool BitStreamReader::ReadBytes(void* buffer, size_t count)
{
    const int64_t available = GetBitsAvailable();
    // Dividing avoids the overflow that count * 8 could have; 20 bits left allow 2 bytes.
    if (available < 0 || count > static_cast<uint64_t>(available) / 8)
        return false;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (m_memoryStream != nullptr && m_currentBit > 0 && count > 0)
    {
        // Straight from the block: each byte is the rest of the byte held ahead and the top of the next one, and
        // on a byte boundary the bytes are the held one and a copy of those after it.
        const uint8_t* data = m_memoryStream->GetData();
        uint64_t position = static_cast<uint64_t>(m_memoryStream->GetPosition());
        if (m_currentBit == 8)
        {
            bytes[0] = m_currentByte;
            std::memcpy(bytes + 1, data + position, count - 1);
            position += count - 1;
            m_memoryStream->SetPosition(position);
            LoadNextByte();
            return true;
        }
        // With 3 unread bits the shift is 5: the held low 3 move to the top, the next byte's high
        // 5 fill in below, and the cast drops bits already consumed. The size test above leaves at
        // least count bytes past the position, so data[position] stays inside.
        const int32_t shift = 8 - m_currentBit;
        uint32_t held = m_currentByte;
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t next = data[position++];
            bytes[i] = static_cast<uint8_t>((held << shift) | (next >> m_currentBit));
            held = next;
        }
        // Whole bytes were taken, so m_currentBit keeps its value for the new held byte.
        m_currentByte = static_cast<uint8_t>(held);
        m_memoryStream->SetPosition(position);
        return true;
    }
    // On a byte boundary the byte held ahead is the first, the rest come from the stream in one read, and the
    // byte after them is held ahead again.
    if (m_currentBit == 8 && count > 0)
    {
        bytes[0] = m_currentByte;
        const uint64_t rest = count - 1;
        if (rest > 0)
        {
            // GetLength promised these bytes, so getting fewer is a failed check. With 10 wanted
            // and 7 read it reports 24 missing bits; a result of -1 counts as none.
            const int64_t read = m_stream->Read(bytes + 1, rest);
            if (read != static_cast<int64_t>(rest)) [[unlikely]]
                ReportStreamDry(static_cast<int32_t>((rest - static_cast<uint64_t>(read < 0 ? 0 : read)) * 8));
        }
        LoadNextByte();
        return true;
    }
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(ReadBits(8));
    return true;
}

// One test covers all four reads, so short data consumes nothing. The byte order mirrors
// WriteFloat.
bool BitStreamReader::ReadFloat(float& out)
{
    out = 0.0f;
    if (GetBitsAvailable() < 32)
        return false;
    uint32_t bits = 0;
    for (int shift = 0; shift < 32; shift += 8)
        bits |= static_cast<uint32_t>(ReadBits(8)) << shift;
    std::memcpy(&out, &bits, sizeof(out));
    return true;
}

bool BitStreamReader::ReadHalfFloat(float& out)
{
    out = 0.0f;
    if (GetBitsAvailable() < 16)
        return false;
    out = HalfToFloat(static_cast<uint16_t>(ReadBits(16)));
    return true;
}

// In 8 bits over [0, 1], code 128 reads as 128 / 255, about 0.502. A width of 0 passes the length
// test, is reported by ReadBits and yields min.
bool BitStreamReader::ReadQuantizedFloat(float& out, int32_t nrBits, float min, float max)
{
    out = 0.0f;
    if (GetBitsAvailable() < nrBits)
        return false;
    if (nrBits > 31)
        ZARN_BIT_STREAM_FAIL("INVALID READ: Trying to read a float value in more than 31 bits. NrBits=%d\n", nrBits);
    out = DequantizeCode(ReadBits(nrBits), nrBits, min, max);
    return true;
}

bool BitStreamReader::ReadQuantizedDouble(double& out, int32_t nrBits, double min, double max)
{
    out = 0.0;
    if (GetBitsAvailable() < nrBits)
        return false;
    // A wider field is reported, then still read and scaled.
    if (nrBits > 63)
        ZARN_BIT_STREAM_FAIL("INVALID READ: Trying to read a double value in more than 63 bits. NrBits=%d\n", nrBits);
    out = DequantizeCode(ReadBits(nrBits), nrBits, min, max);
    return true;
}

} // namespace zarn
