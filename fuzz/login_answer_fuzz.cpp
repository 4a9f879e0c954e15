// The login answer handler and the token masker on arbitrary service answers: no crash, no exception, a
// malformed answer is never a login, and the masker changes only the values of secret members.

#include "mureonline/login.h"
#include "mureonline/login_heartbeat.h"
#include "mureonline/mure_online.h"
#include "mureonline/online_events.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

void Quiet(const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first two bytes choose the status and whether the transfer worked; the rest is the body.
    static MureOnline client("Quorlan", 1, "Linux", "Steam", "release", nullptr, &Quiet);
    const int32_t codes[] = {200, 200, 200, 503, 0, 500, 404, 200};
    const int32_t code = size > 0 ? codes[data[0] % 8] : 200;
    const bool success = size > 1 ? (data[1] & 1) != 0 : true;
    const std::string body(reinterpret_cast<const char*>(data) + (size > 2 ? 2 : size), size > 2 ? size - 2 : 0);

    Login login(&client);
    if (size > 1 && (data[1] & 2) != 0)
        login.SetCachedJWT("cached");
    login.OnResponse(body, success, code);
    if (login.IsLoggedIn() && (!success || code != 200))
        std::abort();

    const std::string masked = MaskTokens(body);
    if (masked.size() != body.size())
        std::abort();
    for (size_t i = 0; i < body.size(); ++i)
        if (masked[i] != body[i] && masked[i] != '*')
            std::abort();

    std::vector<MureOnline::Event*> events;
    client.Update(events);
    for (MureOnline::Event* event : events)
        delete event;
    return 0;
}
