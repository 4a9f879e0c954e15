/*
 * Implements the default game service, a small array of user slots, and the free functions that
 * reach it through one static pointer. Requests are answered before the call returns, by
 * completing the callback they carry with a status. Names arrive as UTF-8 and are stored as
 * fixed-size UTF-16 arrays. The system-service functions at the end have empty bodies.
 */
#include "gameservicelib/game_service_library.h"

#include "util/logger.h"
#include "util/multibyte_string.h"

#include <algorithm>
#include <cstring>

namespace
{

GameService* sGameService = nullptr;

// The text names the name's kind in the report of one that is too long.
void ToName(const char* utf8, char16_t (&name)[ServiceUser::kMaxPlayerNameLength + 1], const char* tooLongText)
{
    // Zeroed first, so that a null text leaves an empty name.
    std::memset(name, 0, sizeof(name));
    if (utf8 == nullptr)
        return;
    std::string text = utf8;
    // A failed check does not reject the name: it is reported and the text shortened.
    if (!ZARN_ASSERT_TEXT(ServiceUser::kMaxPlayerNameLength >= MultiByteString::CharCount(text.c_str()), tooLongText))
        text = MultiByteString::SubString(text.c_str(), 0, ServiceUser::kMaxPlayerNameLength - 1);
    // A name whose characters need surrogate pairs may still not fit: it is cut a character at a time.
    while (!text.empty() && MultiByteString::ToWide(text.c_str(), name, ServiceUser::kMaxPlayerNameLength + 1) == 0)
        text = MultiByteString::SubString(text.c_str(), 0, -2);
}

} // namespace

ServiceUserID ServiceUserID::FromString(const char* text)
{
    ServiceUserID id;
    id.mType = String;
    // strncpy adds no terminator when the text has kMaxStringLength characters or more, so the end
    // of the string then depends on what the new id's array already holds behind them.
    if (text != nullptr)
        std::strncpy(id.mString, text, kMaxStringLength);
    return id;
}

ServiceUserID ServiceUserID::FromNumber(uint32_t number)
{
    ServiceUserID id;
    id.mType = Integer;
    id.mNumber = number;
    return id;
}

bool ServiceUserID::operator==(const ServiceUserID& other) const
{
    if (mType != other.mType)
        return false;
    if (mType == String)
        return std::strncmp(mString, other.mString, kMaxStringLength) == 0;
    if (mType == Integer)
        return mNumber == other.mNumber;
    // Ids of any other type equal nothing, not even themselves, so a search by such an id finds no
    // user.
    return false;
}

const char* ServiceUserID::GetString() const
{
    ZARN_ASSERT(String == mType);
    // The pointer leads into this id and must not be used after the id is gone.
    return mType == String ? mString : "";
}

ServiceUser::ServiceUser(const ServiceUserID& id, const char* nicknameUtf8, const char* fullNameUtf8, bool signedIn)
    : mId(id), mSignedIn(signedIn ? 1 : 0)
{
    ToName(nicknameUtf8, mNickname, "MaxPlayerNameLength >= Util::utf8_scan_len(nicknameUtf8)");
    ToName(fullNameUtf8, mFullName, "MaxPlayerNameLength >= Util::utf8_scan_len(fullnameUtf8)");
}

DefaultGameService::DefaultGameService(uint32_t players)
{
    // More players than slots are asserted and cut to the limit, and zero is raised to one below.
    // With a limit of 1, requests for 0, 1 or 4 players all end as 1, which keeps the loops over
    // mSimultaneousPlayers inside mUsers.
    if (players > 1 &&
        !ZARN_ASSERT_TEXT(kMaxSimultaneousPlayers >= players, "MaxSimultaneousPlayers >= numSimultaneousPlayers"))
        players = kMaxSimultaneousPlayers;
    mSimultaneousPlayers = std::max<uint32_t>(1, players);
    for (ServiceUser& user : mUsers)
        user = ServiceUser();
}

void DefaultGameService::SignInUser(const SignInRequest& request)
{
    ServiceCompletion result;
    // Slots fill in order and the id is not compared with users already present. With one slot the
    // first request succeeds and a second gets NoFreeUserSlot, even for the same id.
    if (mSignedInCount < mSimultaneousPlayers)
    {
        // A numeric id has no text to show, so its user gets empty names.
        const char* name = request.user.mType == ServiceUserID::String ? request.user.mString : "";
        ServiceUser& slot = mUsers[mSignedInCount++];
        slot = ServiceUser(request.user, name, name, true);
        // The user handed to the callback is the slot itself and lives only as long as the
        // service.
        result.status = ServiceResult_Success;
        result.user = &slot;
    }
    else
        result.status = ServiceResult_NoFreeUserSlot;
    request.callback.Complete(result);
}

void DefaultGameService::AwardAchievement(const AwardAchievementRequest& request)
{
    ServiceCompletion result;
    // The achievement and progress are copied back, so the callback can tell which request was
    // turned down.
    result.status = ServiceResult_NotSupported;
    result.achievement = request.achievement;
    result.progress = request.progress;
    request.callback.Complete(result);
}

bool DefaultGameService::IsUserSignedIn(const ServiceUserID& id) const
{
    for (uint32_t index = 0; index < mSimultaneousPlayers; ++index)
    {
        if (mUsers[index].mId == id)
            return mUsers[index].mSignedIn != 0;
    }
    return false;
}

bool DefaultGameService::IsUserSignedInAt(uint32_t index) const
{
    const ServiceUser* user = GetUser(index);
    return user != nullptr && user->mSignedIn != 0;
}

const ServiceUser* DefaultGameService::GetUser(uint32_t index) const
{
    if (!ZARN_ASSERT_TEXT(mSimultaneousPlayers > index, "mNumSimultaneousPlayers > index"))
        return nullptr;
    // A slot is returned whether or not someone has signed in to it; callers that care must check
    // mSignedIn.
    return &mUsers[index];
}

bool CreateGameService(uint32_t players)
{
    if (sGameService != nullptr)
        return false;
    sGameService = new DefaultGameService(players);
    return true;
}

bool DestroyGameService()
{
    if (sGameService == nullptr)
        return false;
    delete sGameService;
    // Cleared so that the getters answer null, a second destroy returns false and a new service
    // can be made.
    sGameService = nullptr;
    return true;
}

GameService* GetGameService()
{
    return sGameService;
}

const ServiceUser* GetGameServiceUser(uint32_t index)
{
    return sGameService != nullptr ? sGameService->GetUser(index) : nullptr;
}

void GameServiceAwardAchievement(const AwardAchievementRequest& request)
{
    if (sGameService != nullptr)
    {
        // The service completes the callback itself; returning here keeps it from being completed
        // a second time below.
        sGameService->AwardAchievement(request);
        return;
    }
    ServiceCompletion result;
    result.status = ServiceResult_NoService;
    result.achievement = request.achievement;
    result.progress = request.progress;
    request.callback.Complete(result);
}

void DestroySystemService() {}

void SystemServiceUpdate() {}

void SystemServicePrepareStorage(const StoragePrepareRequest&, uint32_t, uint8_t) {}

void SystemServiceSave(const StorageSaveRequest&) {}

void SystemServiceSetStalling(bool) {}
