// Endpoints read from a peer's bytes, in both wire forms, and platform identities taken as they arrive: no
// crash and no read outside the input; a read either gives an endpoint whose text parses back to it, or
// leaves the endpoint empty.

#include "platform/steam/steam_client.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

void CheckRead(bool read, const IPEndpoint& endpoint)
{
    if (!read)
    {
        if (!endpoint.IsEmpty() || endpoint.GetLength() != 0)
            std::abort();
        return;
    }
    IPEndpoint back;
    if (!IPEndpoint::FromString(endpoint.ToString().c_str(), back) || back != endpoint)
        std::abort();
    if (endpoint.ToString().size() > 127)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    steam::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamReader reader(stream);
        IPEndpoint endpoint = IPEndpoint::FromSteamID(1);
        const bool read = endpoint.Read(reader);
        CheckRead(read, endpoint);
    }
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BinaryReader reader(stream);
        IPEndpoint endpoint = IPEndpoint::FromSteamID(1);
        const bool read = endpoint.ReadBinary(reader);
        CheckRead(read, endpoint);
    }
    // The same bytes as a platform identity: kept only when kind and length fit, and then ordered and
    // compared without reading past the address.
    steam::SteamNetworkingIdentity identity{};
    std::memcpy(&identity, data, size < sizeof(identity) ? size : sizeof(identity));
    const IPEndpoint taken = IPEndpoint::FromIdentity(identity);
    if (!taken.IsEmpty())
    {
        if (taken.GetLength() < 1 || taken.GetLength() > IPEndpoint::kAddressCapacity)
            std::abort();
        if (taken < taken || taken != taken)
            std::abort();
        CheckRead(true, taken);
    }
    return 0;
}
