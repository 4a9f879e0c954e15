// A peer's attack record: whatever the bytes, Load either refuses them or gives a record whose every count
// and string fits its field, so that sending it on writes bytes that load back to a record of the same strings
// and counts in as many bytes. (Quantised values may come back a code lower: the codec truncates.)

#include "networklib/network_event_attack.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

std::vector<uint8_t> SavedBytes(const NetworkEventAttack& attack)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamWriter writer(stream);
    attack.Save(writer);
    writer.Flush();
    return bytes;
}

bool Loaded(const std::vector<uint8_t>& bytes, NetworkEventAttack& out)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    return out.Load(reader, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NetworkEventAttack attack;
    if (!Loaded(std::vector<uint8_t>(data, data + size), attack))
        return 0;
    if (attack.m_chain.size() > NetworkEventAttack::kMaxChainEntries ||
        attack.m_params.size() > NetworkEventAttack::kMaxParams ||
        attack.m_id.size() > NetworkEventAttack::kMaxStringLength)
        std::abort();
    for (const AttackChainEntry& entry : attack.m_chain)
        if (!std::isfinite(entry.m_damage) || entry.m_index > NetworkEventAttack::kMaxChainIndex)
            std::abort();
    const std::vector<uint8_t> saved = SavedBytes(attack);
    NetworkEventAttack again;
    // A text is sent up to its first zero byte.
    if (!Loaded(saved, again) || SavedBytes(again).size() != saved.size() ||
        std::strcmp(again.m_id.c_str(), attack.m_id.c_str()) != 0 ||
        std::strcmp(again.m_hitfx_prefab.c_str(), attack.m_hitfx_prefab.c_str()) != 0 ||
        again.m_chain.size() != attack.m_chain.size() ||
        again.m_params.size() != attack.m_params.size() || again.m_hitstunframes != attack.m_hitstunframes)
        std::abort();
    return 0;
}
