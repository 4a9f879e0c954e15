// The binary readers over arbitrary bytes: never a crash, a hang or a read outside the data, whatever the
// lengths and the sequence of reads. Input: one byte giving the length of the script, the script, then the
// data.

#include "zarn_sys/binary_reader.h"
#include "zarn_sys/memory_reader.h"
#include "zarn_sys/vector_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace zarn;

namespace
{

// Splits the input into a script and data, then runs the script twice, once per reader, each over
// its own view of the same data. Each script byte picks one operation and, where one is needed,
// its length or distance. Most results are dropped, since the calls themselves are the test; Check
// traps on a broken limit, which the fuzzer sees as a crash.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    // Without a length byte, size - 1 below would wrap round to a huge value.
    if (size == 0)
        return 0;
    // The script may not outrun the input: with 10 bytes and a first byte of 200 it gets 9 and the
    // data is empty.
    const size_t scriptLength = input[0] < size - 1 ? input[0] : size - 1;
    const uint8_t* script = input + 1;
    // Exactly sized copies, so that any read past the end is caught.
    const std::vector<uint8_t> data(script + scriptLength, input + size);

    {
        StdVectorStream stream(data);
        BinaryReader reader(stream);
        uint8_t buffer[64];
        for (size_t i = 0; i < scriptLength; ++i)
        {
            const uint8_t op = script[i];
            switch (op % 18)
            {
            case 0:
                reader.ReadBoolean();
                break;
            case 1:
                reader.ReadByte();
                break;
            case 2:
                // The operation byte is also the length, at most 63: 20 asks for 20 bytes, 128 for
                // none.
                Check(reader.ReadBytes(buffer, op % sizeof(buffer)) <= static_cast<int64_t>(sizeof(buffer)));
                break;
            case 3:
                reader.ReadChar();
                break;
            case 4:
                reader.ReadChars(reinterpret_cast<char*>(buffer), op % sizeof(buffer));
                break;
            case 5:
                reader.ReadDouble();
                break;
            case 6:
                reader.ReadInt16();
                break;
            case 7:
                reader.ReadInt32();
                break;
            case 8:
                reader.ReadInt64();
                break;
            case 9:
                reader.ReadSByte();
                break;
            case 10:
                reader.ReadSingle();
                break;
            case 11:
            case 12:
                Check(reader.ReadString().size() <= static_cast<size_t>(BinaryReader::kMaxStringLength));
                break;
            case 13:
                reader.ReadUInt16();
                break;
            case 14:
                reader.ReadUInt32();
                break;
            case 15:
                reader.ReadUInt64();
                break;
            case 16:
                // Bytes from 128 up are negative here, so the skip also goes backwards: 16 moves
                // by 4, 142 by -28.
                reader.Skip(static_cast<int8_t>(op) / 4);
                break;
            default:
                // Only remainder 17 gets here. Rewinding lets a short input feed a long script.
                stream.Seek(0, SeekOrigin::Begin);
                break;
            }
        }
    }

    {
        std::vector<uint8_t> block(data);
        cMemoryReader reader(static_cast<uint32_t>(block.size()), block.data());
        uint8_t buffer[64];
        std::string text;
        float values[4];
        for (size_t i = 0; i < scriptLength; ++i)
        {
            const uint8_t op = script[i];
            // The same script means something else to this reader: 20 was ReadBytes above and is a
            // bool here.
            switch (op % 8)
            {
            case 0:
                // Lengths are multiples of 8, from 0 to 56, because 8 divides both moduli.
                reader.ReadBytes(op % sizeof(buffer), buffer);
                break;
            case 1:
            {
                double v;
                reader.Read(v);
                break;
            }
            case 2:
            {
                uint32_t v;
                reader.Read(v);
                break;
            }
            case 3:
            {
                int16_t v;
                reader.Read(v);
                break;
            }
            case 4:
            {
                bool v;
                reader.Read(v);
                break;
            }
            case 5:
                reader.Read(text);
                break;
            case 6:
                reader.ReadFloat4(values);
                break;
            default:
                reader.ReadFloat3(values).ReadFloat2(values);
                break;
            }
            // Must hold after each step, also when too few bytes were left for it.
            Check(reader.GetPosition() <= reader.GetSize());
        }
    }
    return 0;
}
