#include "platform/steam/steam_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace
{

constexpr uint64_t kDefaultUserId = 76561197960287930ull;

struct StandaloneClient
{
    bool running = false;
    uint32_t appId = 0;
    uint64_t userId = 0;
    std::string persona;
    std::string language;
    std::string beta;
    bool bigPicture = false;
    std::map<std::string, float> stats;
};

StandaloneClient sClient;

std::string EnvironmentText(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string(fallback);
}

bool EnvironmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// A value that is no number, or one out of range, counts as unset so that a typo does not sign in a
// different user.
uint64_t EnvironmentNumber(const char* name, uint64_t fallback, uint64_t maximum)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] < '0' || value[0] > '9')
        return fallback;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(value, &end, 10);
    if (errno != 0 || *end != '\0' || number > maximum)
        return fallback;
    return number;
}

} // namespace

namespace steam
{

bool Init()
{
    if (sClient.running)
        return true;
    if (EnvironmentFlag("ZARN_STEAM_INIT_FAIL"))
        return false;
    sClient.appId = static_cast<uint32_t>(EnvironmentNumber("ZARN_STEAM_APP_ID", 0, UINT32_MAX));
    sClient.userId = EnvironmentNumber("ZARN_STEAM_USER_ID", kDefaultUserId, UINT64_MAX);
    sClient.persona = EnvironmentText("ZARN_STEAM_PERSONA", "Player");
    sClient.language = EnvironmentText("ZARN_STEAM_LANGUAGE", "english");
    sClient.beta = EnvironmentText("ZARN_STEAM_BETA", "");
    sClient.bigPicture = EnvironmentFlag("ZARN_STEAM_BIG_PICTURE");
    sClient.running = true;
    return true;
}

void Shutdown()
{
    sClient = StandaloneClient{};
}

bool IsRunning()
{
    return sClient.running;
}

void RunCallbacks() {}

uint32_t GetAppID()
{
    return sClient.running ? sClient.appId : 0;
}

uint64_t GetUserSteamID()
{
    return sClient.running ? sClient.userId : 0;
}

const char* GetPersonaName()
{
    return sClient.running ? sClient.persona.c_str() : nullptr;
}

const char* GetUILanguage()
{
    return sClient.running ? sClient.language.c_str() : nullptr;
}

bool GetCurrentBetaName(char* name, size_t size)
{
    if (name == nullptr || size == 0)
        return false;
    name[0] = '\0';
    if (!sClient.running || sClient.beta.empty())
        return false;
    const size_t length = std::min(sClient.beta.size(), size - 1);
    std::memcpy(name, sClient.beta.data(), length);
    name[length] = '\0';
    return true;
}

bool IsBigPictureMode()
{
    return sClient.running && sClient.bigPicture;
}

int32_t GetInputTypeForHandle(uint64_t /*handle*/)
{
    return 0;
}

bool StoreStats()
{
    return sClient.running;
}

bool SetStat(const char* name, float value)
{
    if (!sClient.running || name == nullptr || name[0] == '\0')
        return false;
    sClient.stats[name] = value;
    return true;
}

bool GetStat(const char* name, float* value)
{
    if (!sClient.running || name == nullptr || value == nullptr)
        return false;
    const auto found = sClient.stats.find(name);
    if (found == sClient.stats.end())
        return false;
    *value = found->second;
    return true;
}

} // namespace steam
