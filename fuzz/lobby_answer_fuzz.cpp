// The lobby service's four answer readers on arbitrary bodies, with and without a good status: they never
// crash, read outside the text or hand out a code or identity that is not valid.

#include "mureonline/lobby_answers.h"
#include "platform/steam/steam_client.h"
#include "zarn_net/common/lobby_state.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Identities parse through the running Steam client, as in the game.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    steam::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (const int32_t status : {200, 500})
    {
        std::string code;
        const JoinCodeResult created = ReadJoinCodeAnswer(body, true, status, code);
        if (!code.empty() && (created != JoinCodeResult::Success || !zarn::IsValidJoinCode(code.c_str())))
            std::abort();

        IPEndpoint host;
        const JoinCodeResult resolved = ReadResolveAnswer(body, true, status, host);
        if (!host.IsEmpty() && resolved != JoinCodeResult::Success)
            std::abort();

        std::string region;
        std::vector<GroupGame> games;
        ReadGroupGamesAnswer(body, true, status, region, games);
        for (const GroupGame& game : games)
            if (game.hostIdentity.IsEmpty())
                std::abort();

        ReadKeepAliveAnswer(body, true, status);
    }
    return 0;
}
