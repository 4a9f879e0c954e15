// A peer's strings: whatever the bytes, DeserializeString reads strings one after another until the data
// ends or a string cannot be read, with no failed check for an index the registry lacks, and each string read
// reads back, once sent, in a form that then travels unchanged (a text is sent up to a zero byte, an "auto__"
// name as its numbers).
// Input: one byte choosing the registry (a numbered one, an empty one, one filled but not numbered), then the
// strings.

#include "networklib/network_serialization_helper.h"
#include "networklib/network_string_registry.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const NetworkStringRegistry* Registry(uint8_t choice)
{
    static const NetworkStringRegistry* registries[3] = {};
    if (registries[0] == nullptr)
    {
        auto* numbered = new NetworkStringRegistry(StringRegistryType::General);
        for (const char* text : {"player", "torch", "auto__1__2", "", "hero", "villain", "chest"})
            numbered->AddString(text);
        numbered->Finalize();
        auto* empty = new NetworkStringRegistry(StringRegistryType::PlayerData);
        empty->Finalize();
        auto* unnumbered = new NetworkStringRegistry(StringRegistryType::WorldData);
        unnumbered->AddString("torch");
        registries[0] = numbered;
        registries[1] = empty;
        registries[2] = unnumbered;
    }
    return registries[choice % 3];
}

std::vector<uint8_t> Sent(const std::string& text, const NetworkStringRegistry* registry)
{
    std::vector<uint8_t> out;
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    NetworkSerializationHelper::SerializeStdString(writer, text, registry, zarn::BitStreamReader::kMaxStringLength);
    writer.Flush();
    return out;
}

bool ReadBack(const std::vector<uint8_t>& sent, const NetworkStringRegistry* registry, std::string& out)
{
    zarn::StdVectorStream stream(sent);
    zarn::BitStreamReader reader(stream);
    return NetworkSerializationHelper::DeserializeString(reader, out, registry, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const NetworkStringRegistry* registry = Registry(data[0]);
    const unsigned checks = zarn::GetCheckFailureCount() + zarn::GetNetAssertCount();
    const std::vector<uint8_t> bytes(data + 1, data + size);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    std::string text;
    while (NetworkSerializationHelper::DeserializeString(reader, text, registry, false))
    {
        // A text sent once reads back in a form that then travels unchanged. It need not be the text itself: an
        // "auto__" name loses what follows its numbers, and what is left may be a known string.
        std::string again;
        std::string third;
        if (!ReadBack(Sent(text, registry), registry, again) || !ReadBack(Sent(again, registry), registry, third) ||
            third != again)
            std::abort();
    }
    if (zarn::GetCheckFailureCount() + zarn::GetNetAssertCount() != checks)
        std::abort();
    return 0;
}
