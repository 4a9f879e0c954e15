// Two properties of the bit streams under arbitrary input:
//  - a reader driven by arbitrary bytes and an arbitrary sequence of reads never reads outside its data,
//    and a read that fails leaves it where it was;
//  - fields that a writer writes read back the same.
// Input: one byte giving the length of the script, the script, then the data.

#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace zarn;

namespace
{

// Script bytes in order; zeros once it runs out.
class Script
{
public:
    Script(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    // Stays true once reached, as Next stops advancing at the end. An operation begun before that
    // still completes, on zeros.
    bool Done() const { return mPosition >= mSize; }
    uint8_t Next() { return mPosition < mSize ? mData[mPosition++] : 0; }
    // The first byte ends up highest: 01 02 and then an exhausted script give 0x0102000000000000.
    uint64_t Next64()
    {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | Next();
        return value;
    }
    // Mostly valid bit counts, sometimes the misuse cases either side.
    int32_t NextBits(int32_t limit)
    {
        const uint8_t b = Next();
        // With a limit of 64, the bytes 250, 252 and 254 give -2, 0 and 2, while 251, 253 and 255
        // give 65, 67 and 69.
        if (b >= 250)
            return static_cast<int32_t>(b) - 252 + (b & 1 ? limit + 2 : 0); // -2 .. 1, or just past the limit
        return 1 + b % limit;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
};

// Traps in every build, unlike assert, which NDEBUG removes.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Runs one operation per turn until the script ends. Cases that set ok break out to the checks
// below the switch; those with no success to judge, or that move the reader on purpose, continue
// past them.
void DriveReader(Script& script, const std::vector<uint8_t>& data)
{
    StdVectorStream stream(data);
    BitStreamReader reader(stream);
    uint8_t buffer[96];
    while (!script.Done())
    {
        const int64_t before = reader.GetBitsAvailable();
        bool ok = true;
        switch (script.Next() % 20)
        {
        case 0:
            reader.ReadBits(script.NextBits(64));
            continue;
        case 1:
            reader.ReadSignedBits(script.NextBits(64));
            continue;
        case 2:
        {
            bool v;
            ok = reader.ReadBool(v);
            break;
        }
        case 3:
        {
            uint8_t v;
            ok = reader.ReadUInt8(v, script.NextBits(8));
            break;
        }
        case 4:
        {
            uint16_t v;
            ok = reader.ReadUInt16(v, script.NextBits(16));
            break;
        }
        case 5:
        {
            uint32_t v;
            ok = reader.ReadUInt32(v, script.NextBits(32));
            break;
        }
        case 6:
        {
            uint64_t v;
            ok = reader.ReadUInt64(v, script.NextBits(64));
            break;
        }
        case 7:
        {
            int32_t v;
            ok = reader.ReadInt32(v, script.NextBits(32));
            break;
        }
        case 8:
        {
            int64_t v;
            ok = reader.ReadInt64(v, script.NextBits(64));
            break;
        }
        case 9:
        {
            uint64_t v;
            ok = reader.ReadVarUInt(v);
            break;
        }
        case 10:
        {
            std::string v;
            ok = reader.ReadString(v);
            Check(v.size() <= BitStreamReader::kMaxStringLength);
            break;
        }
        case 11:
            // At most 95 bytes, so the request fits the buffer.
            ok = reader.ReadBytes(buffer, script.Next() % sizeof(buffer));
            break;
        case 12:
        {
            float v;
            ok = reader.ReadFloat(v);
            break;
        }
        case 13:
        {
            float v;
            ok = reader.ReadHalfFloat(v);
            break;
        }
        case 14:
        {
            float v;
            ok = reader.ReadQuantizedFloat(v, script.NextBits(31), -1.0f, 3.0f);
            break;
        }
        case 15:
        {
            double v;
            ok = reader.ReadQuantizedDouble(v, script.NextBits(63), 0.0, 1e9);
            break;
        }
        case 16:
            reader.AlignToByte();
            continue;
        case 17:
            // The added 1 makes the end a valid target and keeps the modulus from being zero on
            // empty data. Reset follows before any further read, since the stream moved without
            // the reader.
            stream.Seek(static_cast<int64_t>(script.Next() % (data.size() + 1)), SeekOrigin::Begin);
            reader.Reset();
            continue;
        default:
            continue;
        }
        // The count of bits left stands for the position, so a failed read that consumed even one
        // bit is caught.
        if (!ok)
            Check(reader.GetBitsAvailable() == before);
        Check(reader.GetBitsAvailable() >= 0);
    }
}

// One value to write and later read back. The kind selects the case in both switches of RoundTrip;
// text is filled for kind 3 alone.
struct Field
{
    int kind;
    int32_t bits;
    uint64_t value;
    std::string text;
};

// Draws the fields from the script, writes them all, then reads them in the same order. The two
// switches must agree on each kind's call, width and range, or the fields after a mismatch are
// read from the wrong bits.
void RoundTrip(Script& script)
{
    std::vector<Field> fields;
    while (!script.Done() && fields.size() < 256)
    {
        // Braces evaluate their initializers left to right, so kind, width and value take their
        // script bytes in a fixed order and an input replays the same way.
        Field f{script.Next() % 9, 1 + script.Next() % 64, script.Next64(), {}};
        // Cut to what the width can hold, or the comparison would fail on lost bits: 0xFF at 3
        // bits becomes 7. A width of 64 is left out because shifting by 64 is undefined.
        if (f.kind == 0 && f.bits < 64)
            f.value &= (uint64_t(1) << f.bits) - 1;
        // Shifting down from the top keeps the sign, so 4 bits give values from -8 to 7.
        if (f.kind == 1 && f.bits < 64)
            f.value = static_cast<uint64_t>(static_cast<int64_t>(f.value) >> (64 - f.bits));
        if (f.kind == 2)
            f.value &= (uint64_t(1) << 35) - 1;
        if (f.kind == 3)
        {
            const size_t length = script.Next() % 40;
            // Characters run from 1 to 255. A zero would end the string early in WriteString,
            // which gets only c_str(), and the text read back would be shorter.
            for (size_t i = 0; i < length; ++i)
                f.text.push_back(static_cast<char>(1 + script.Next() % 255));
        }
        fields.push_back(std::move(f));
    }

    std::vector<uint8_t> bytes;
    {
        StdVectorStream stream(bytes);
        BitStreamWriter writer(stream);
        for (const Field& f : fields)
        {
            switch (f.kind)
            {
            case 0:
                writer.WriteBits(f.value, f.bits);
                break;
            case 1:
                writer.WriteSignedBits(static_cast<int64_t>(f.value), f.bits);
                break;
            case 2:
                writer.WriteVarUInt(f.value);
                break;
            case 3:
                writer.WriteString(f.text.c_str());
                break;
            case 4:
            {
                float v;
                uint32_t b = static_cast<uint32_t>(f.value);
                // Copying the bits lets NaNs and infinities through as well.
                std::memcpy(&v, &b, 4);
                writer.WriteFloat(v);
                break;
            }
            case 5:
                writer.WriteBool(f.value & 1);
                break;
            case 6:
                writer.WriteUInt16(static_cast<uint16_t>(f.value), 16);
                break;
            case 7:
            {
                float v;
                uint32_t b = static_cast<uint32_t>(f.value);
                std::memcpy(&v, &b, 4);
                writer.WriteHalfFloat(v);
                break;
            }
            default:
                // The value lies between 0 and 9.99, inside the range, and the width between 1 and
                // 31. The read below must repeat the same width formula and range.
                writer.WriteQuantizedFloat(static_cast<float>(f.value % 1000) / 100.0f, 1 + f.bits % 31, 0.0f, 10.0f);
                break;
            }
        }
        // Comes before bytes is read back, so that a last, partly filled byte is there too.
        writer.Flush();
    }

    const std::vector<uint8_t>& data = bytes;
    StdVectorStream stream(data);
    BitStreamReader reader(stream);
    for (const Field& f : fields)
    {
        switch (f.kind)
        {
        case 0:
        {
            uint64_t v;
            Check(reader.ReadUInt64(v, f.bits) && v == f.value);
            break;
        }
        case 1:
        {
            int64_t v;
            Check(reader.ReadInt64(v, f.bits) && v == static_cast<int64_t>(f.value));
            break;
        }
        case 2:
        {
            uint64_t v;
            Check(reader.ReadVarUInt(v) && v == f.value);
            break;
        }
        case 3:
        {
            std::string v;
            Check(reader.ReadString(v) && v == f.text);
            break;
        }
        case 4:
        {
            float v;
            Check(reader.ReadFloat(v));
            uint32_t b;
            std::memcpy(&b, &v, 4);
            // Compared as bits, because a NaN is unequal even to itself.
            Check(b == static_cast<uint32_t>(f.value));
            break;
        }
        case 5:
        {
            bool v;
            Check(reader.ReadBool(v) && v == ((f.value & 1) != 0));
            break;
        }
        case 6:
        {
            uint16_t v;
            Check(reader.ReadUInt16(v) && v == static_cast<uint16_t>(f.value));
            break;
        }
        case 7:
        {
            float v;
            // The narrower format cannot keep every float, so only the success of the read is
            // checked.
            Check(reader.ReadHalfFloat(v));
            break;
        }
        default:
        {
            float v;
            // Quantizing rounds, so the result is held to the range and not to the value written.
            Check(reader.ReadQuantizedFloat(v, 1 + f.bits % 31, 0.0f, 10.0f) && v >= 0.0f && v <= 10.0f);
            break;
        }
        }
    }
    // Only the padding of the last byte may remain: a single 3-bit field leaves 5 bits.
    Check(reader.GetBitsAvailable() < 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size == 0)
        return 0;
    const size_t scriptLength = input[0] < size - 1 ? input[0] : size - 1;
    const uint8_t* scriptBytes = input + 1;
    const std::vector<uint8_t> data(scriptBytes + scriptLength, input + size);

    Script readScript(scriptBytes, scriptLength);
    DriveReader(readScript, data);

    // Starts at the length byte and covers the whole input, so the bytes that served as data above
    // also shape the fields here.
    Script writeScript(input, size);
    RoundTrip(writeScript);
    return 0;
}
