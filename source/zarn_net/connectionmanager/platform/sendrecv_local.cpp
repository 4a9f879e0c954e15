/*
 * Drops all traffic while reporting success, yet answers identity questions through the base
 * class, so the signed-in user still has a name.
 */
#include "zarn_net/connectionmanager/platform/sendrecv_local.h"

bool SendRecv_Local::Send(int32_t, const uint8_t*, uint32_t, const IPEndpoint&, bool)
{
    return true;
}

bool SendRecv_Local::Receive(int32_t, uint8_t*, uint32_t, uint32_t& length, IPEndpoint&)
{
    length = 0;
    return true;
}

bool SendRecv_Local::IsLocalEndpoint(const IPEndpoint& endpoint)
{
    return IsSignedInUser(endpoint);
}

const char* SendRecv_Local::GetPersonaName(const IPEndpoint& endpoint)
{
    return SignedInPersona(endpoint);
}
