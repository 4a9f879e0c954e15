/*
 * Sends the lobby requests as JSON and routes each answer back to the callback that waits for it.
 * A request method stores its callback, builds the body with jansson and calls Send, which notes a
 * fresh serial in the request's slot and passes service id and serial along as user data. OnAnswer
 * turns that number back into a live service and a slot, and the slot's handler parses the answer
 * with its reader and calls the callback. The table of live services is shared by all instances
 * and guarded by sLiveLock. A slot is free again once its callback is cleared, by an answer or by
 * CancelRequests.
 */
#include "mureonline/lobby_service.h"

#include "mureonline/json_ref.h"
#include "mureonline/lobby_answers.h"

#include "mureonline/http_client.h"
#include "mureonline/login_heartbeat.h"
#include "mureonline/net_log_line.h"
#include "mureonline/mure_online.h"
#include "mureonline/online_service_settings.h"
#include "zarn_net/common/lobby_state.h"
#include "zarn_net/common/net_logger.h"

#include <jansson.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace
{

// Each id goes out with the prefix in front as eight hex digits: prefix 0x1A and id "123" become
// "0000001a123". Ids past kMaxGroupIds are left out. The append takes over the new string's
// reference; for an id that is not UTF-8 json_string gives null, the append refuses it and the
// array simply lacks that id. The caller owns the returned array.
json_t* GroupIdArray(const std::vector<std::string>& ids, uint32_t prefix)
{
    json_t* array = json_array();
    for (size_t i = 0; i < ids.size() && i < LobbyService::kMaxGroupIds; ++i)
    {
        // Eight hex digits and the terminator need nine bytes, so any 32-bit prefix fits.
        char head[16];
        std::snprintf(head, sizeof(head), "%08x", prefix);
        json_array_append_new(array, json_string((head + ids[i]).c_str()));
    }
    return array;
}

// json_dumps allocates the text with malloc by default, hence the copy and the free. It returns
// null when it cannot serialize, which gives an empty string here.
std::string Dump(json_t* root)
{
    std::string text;
    if (char* dumped = json_dumps(root, 0))
    {
        text = dumped;
        std::free(dumped);
    }
    return text;
}

// The services alive now, by id; answers are dispatched on the main thread, where services live and die too.
std::mutex sLiveLock;
// A function-local static is built on first use, so the table exists even for a service
// constructed during static initialization. Hold sLiveLock around every use of the returned
// reference.
std::unordered_map<uint32_t, LobbyService*>& LiveServices()
{
    static std::unordered_map<uint32_t, LobbyService*> services;
    return services;
}
// The last id given out, changed only under sLiveLock. Counting on instead of reusing freed ids
// keeps an old request's answer from reaching a newer service.
uint32_t sLastServiceId = 0;

static_assert(sizeof(void*) >= sizeof(uint64_t), "a request's number travels as its user data");

// The id fills the upper 32 bits and the serial the lower: id 3 and serial 7 travel as
// 0x0000000300000007. OnAnswer splits the number the same way, so both must change together. The
// pointer is never dereferenced.
void* RequestHandle(uint32_t serviceId, uint32_t serial)
{
    return reinterpret_cast<void*>(uintptr_t((uint64_t(serviceId) << 32) | serial));
}

} // namespace

LobbyService::LobbyService(std::shared_ptr<NetLogger> logger) : mLogger(std::move(logger))
{
    std::lock_guard<std::mutex> lock(sLiveLock);
    // After the counter wraps, 0 is skipped and so is any id still held by a living service.
    do
        mId = ++sLastServiceId;
    while (mId == 0 || LiveServices().count(mId) != 0);
    LiveServices()[mId] = this;
}

LobbyService::~LobbyService()
{
    // Once the id is gone from the table, OnAnswer drops whatever still arrives for this service.
    std::lock_guard<std::mutex> lock(sLiveLock);
    LiveServices().erase(mId);
}

// The checks run from the outside in, because each later one dereferences what the earlier ones
// found. Send relies on this having returned true: it uses mOnline and its HTTP client without
// testing them again.
bool LobbyService::CanSend() const
{
    if (mOnline == nullptr || mOnline->GetHttpClient() == nullptr || mOnline->GetHttpClient()->GetWorker() == nullptr)
        return false;
    return !mOnline->GetToken().empty() && !GetOnlineServiceAddress(OnlineService::Lobby).empty();
}

void LobbyService::Send(Slot slot, const char* path, const std::string& body, int32_t timeoutSeconds)
{
    // 0 marks a slot that waits for nothing, so the counter steps over it when it wraps.
    if (++mLastSerial == 0)
        ++mLastSerial;
    // The serial is noted before the request is handed over, so the slot is ready whenever the
    // answer comes. With Slot_Count nothing is noted and the answer will match no slot.
    if (slot < Slot_Count)
        mWaitingSerials[slot] = mLastSerial;
    mOnline->GetHttpClient()->SendRequest(&LobbyService::OnAnswer, RequestHandle(mId, mLastSerial),
                                          GetOnlineServiceAddress(OnlineService::Lobby) + path, body,
                                          {"Content-Type: application/json"}, timeoutSeconds);
}

void LobbyService::OnAnswer(const std::string& response, bool success, int32_t status, void* userData)
{
    const uint64_t handle = uint64_t(reinterpret_cast<uintptr_t>(userData));
    // The cast keeps the lower 32 bits, which are the serial; the shift below brings down the
    // service id.
    const uint32_t serial = uint32_t(handle);
    LobbyService* service = nullptr;
    {
        // The lock covers the lookup only. The callback run further down may create or destroy a
        // service, which takes this same non-recursive mutex and would deadlock if it were still
        // held.
        std::lock_guard<std::mutex> lock(sLiveLock);
        const auto found = LiveServices().find(uint32_t(handle >> 32));
        if (found == LiveServices().end())
            return;
        service = found->second;
    }
    // The answer to a request that was cleared (and perhaps replaced since), or that nobody waits for, finds
    // no slot.
    uint32_t slot = 0;
    while (slot < Slot_Count && service->mWaitingSerials[slot] != serial)
        ++slot;
    if (slot == Slot_Count)
        return;
    // Cleared before the handler runs: its callback may send the next request of the same kind,
    // and clearing afterwards would wipe that request's new serial and lose its answer.
    service->mWaitingSerials[slot] = 0;
    switch (slot)
    {
    case Slot_Create:
        service->OnJoinCodeAnswer(response, success, status);
        break;
    case Slot_Resolve:
        service->OnResolveAnswer(response, success, status);
        break;
    case Slot_GroupGames:
        service->OnGroupGamesAnswer(response, success, status);
        break;
    case Slot_KeepAlive:
        service->OnKeepAliveAnswer(response, success, status);
        break;
    default:
        break;
    }
}

void LobbyService::RequestJoinCode(const IPEndpoint& host, const std::string& lobbyName, uint32_t playerSlotsRemaining,
                                   int32_t progression, uint32_t groupPrefix,
                                   const std::vector<std::string>& steamGroupIds, JoinCodeCallback callback)
{
    // A stored callback is what marks a request as pending. All refusals come before the first
    // member is changed, so a refused call leaves the pending request as it was.
    if (mCreateCallback || !CanSend() || host.IsEmpty())
        return;
    mCreateCallback = std::move(callback);
    // Kept because the callback is given this endpoint together with the code; the reader of the
    // answer yields only the code.
    mCreateEndpoint = host;
    JsonRef root(json_object());
    json_object_set_new(root.value, "Token", json_string(mOnline->GetToken().c_str()));
    json_object_set_new(root.value, "SteamIdentity", json_string(host.ToString().c_str()));
    // A name that is not UTF-8 cannot travel as a JSON string; it goes empty.
    json_t* name = json_string(lobbyName.c_str());
    json_object_set_new(root.value, "LobbyName", name != nullptr ? name : json_string(""));
    json_object_set_new(root.value, "PlayerSlotsRemaining", json_integer(json_int_t(playerSlotsRemaining)));
    json_object_set_new(root.value, "Progression", json_integer(progression));
    json_object_set_new(root.value, "SteamGroupIDs", GroupIdArray(steamGroupIds, groupPrefix));
    Send(Slot_Create, "/create", Dump(root.value), 60);
    LogNetLine(mLogger.get(), true, "[zarn_net] Sending RequestJoinCode message.");
}

void LobbyService::RequestResolveJoinCode(const std::string& code, JoinCodeCallback callback)
{
    if (mResolveCallback || code.empty() || !CanSend())
        return;
    // The string is made before the callback is stored. A code that is not UTF-8 gives null and
    // the call ends here; had the callback been stored first, the slot would stay taken with no
    // answer to free it.
    json_t* codeText = json_string(code.c_str());
    if (codeText == nullptr)
        return;
    mResolveCallback = std::move(callback);
    // The callback gets back the code that was asked for, which is taken from here and not from
    // the answer.
    mResolveCode = code;
    JsonRef root(json_object());
    json_object_set_new(root.value, "Token", json_string(mOnline->GetToken().c_str()));
    // json_object_set_new takes over the reference to codeText, so it must not be released
    // separately.
    json_object_set_new(root.value, "Code", codeText);
    Send(Slot_Resolve, "/lookup/code", Dump(root.value), 60);
    LogNetLine(mLogger.get(), true, "[zarn_net] Sending RequestResolveJoinCode message.");
}

void LobbyService::RequestUserGroupGames(const std::vector<std::string>& steamGroupIds, int32_t progression,
                                         uint32_t groupPrefix, GroupGamesCallback callback)
{
    // No group ids is no reason to refuse: the request then goes out with an empty array.
    if (mGroupGamesCallback || !CanSend())
        return;
    mGroupGamesCallback = std::move(callback);
    JsonRef root(json_object());
    json_object_set_new(root.value, "Token", json_string(mOnline->GetToken().c_str()));
    json_object_set_new(root.value, "SteamGroupIDs", GroupIdArray(steamGroupIds, groupPrefix));
    json_object_set_new(root.value, "MaxResultsPerGroup", json_integer(50));
    json_object_set_new(root.value, "MinEmptyPlayerSlots", json_integer(0));
    json_object_set_new(root.value, "Progression", json_integer(progression));
    Send(Slot_GroupGames, "/lookup/groups", Dump(root.value), 60);
    LogNetLine(mLogger.get(), true, "[zarn_net] Sending RequestUserGroupGames message.");
}

void LobbyService::SendKeepAlive(const std::string& code, uint32_t playerSlotsRemaining, int32_t progression,
                                 KeepAliveCallback callback)
{
    if (mKeepAliveCallback || code.empty() || !CanSend())
        return;
    json_t* codeText = json_string(code.c_str());
    if (codeText == nullptr)
        return;
    mKeepAliveCallback = std::move(callback);
    // The flag is true when the progression differs from that of the previous keep-alive: 5, 5, 6
    // send true, false, true. The comparison has to come before mLastProgression is overwritten.
    // The field's initial 123456 makes the first call send true for any other value.
    const bool updateMatchmaking = progression != mLastProgression;
    mLastProgression = progression;
    JsonRef root(json_object());
    json_object_set_new(root.value, "Token", json_string(mOnline->GetToken().c_str()));
    json_object_set_new(root.value, "Code", codeText);
    json_object_set_new(root.value, "PlayerSlotsRemaining", json_integer(json_int_t(playerSlotsRemaining)));
    json_object_set_new(root.value, "Progression", json_integer(progression));
    json_object_set_new(root.value, "UpdateMatchmaking", json_boolean(updateMatchmaking));
    // The timeout is 5 seconds here and for Unregister, against 60 for the other requests.
    Send(Slot_KeepAlive, "/keepalive", Dump(root.value), 5);
    LogNetLine(mLogger.get(), true, "[zarn_net] Sending KeepAlive message for Joincode %s. Player Slots remaining = %d",
          zarn::JoinCodeForLog(code.c_str()), int(playerSlotsRemaining));
}

void LobbyService::CancelRequests()
{
    mCreateCallback = nullptr;
    mResolveCallback = nullptr;
    mGroupGamesCallback = nullptr;
    mKeepAliveCallback = nullptr;
    // Without a waiting serial a late answer matches no slot, even when a new request has since
    // filled the same slot: if serial 7 was cancelled and 8 sent, the answer to 7 is dropped and 8
    // still waits.
    for (uint32_t& serial : mWaitingSerials)
        serial = 0;
}

// There is no callback and no pending check, so this may be sent at any time, also while other
// requests wait for their answers.
void LobbyService::Unregister(const std::string& code)
{
    if (code.empty() || !CanSend())
        return;
    json_t* codeText = json_string(code.c_str());
    if (codeText == nullptr)
        return;
    JsonRef root(json_object());
    json_object_set_new(root.value, "Token", json_string(mOnline->GetToken().c_str()));
    json_object_set_new(root.value, "Code", codeText);
    Send(Slot_Count, "/unregister", Dump(root.value), 5);
    LogNetLine(mLogger.get(), true, "[zarn_net] Sending Unregister message for Joincode %s",
               zarn::JoinCodeForLog(code.c_str()));
}

// The reader judges the answer on its own; the status test here only picks the log line. The
// callback is called for failures too, with the result code telling them apart.
void LobbyService::OnJoinCodeAnswer(const std::string& response, bool success, int32_t status)
{
    if (!mCreateCallback)
        return;
    if (success && status == 200)
        LogNetLine(mLogger.get(), true, "RequestJoinCodeComplete SUCCESS. ResponseCode: %d. Response: %s", int(status),
              MaskJoinSecrets(response).c_str());
    else
        LogNetLine(mLogger.get(), false, "RequestJoinCodeComplete FAILED. ResponseCode: %d. Response: %s", int(status),
              MaskJoinSecrets(response).c_str());
    std::string code;
    const JoinCodeResult result = ReadJoinCodeAnswer(response, success, status, code);
    // The callback is moved out and the member emptied before the call, so that the callback can
    // request the next code at once. The explicit nullptr is needed because a moved-from
    // std::function is left in an unspecified state.
    JoinCodeCallback callback = std::move(mCreateCallback);
    mCreateCallback = nullptr;
    callback(result, mCreateEndpoint, code);
}

void LobbyService::OnResolveAnswer(const std::string& response, bool success, int32_t status)
{
    if (!mResolveCallback)
        return;
    // On success only the status is logged, not the response; a failure logs the response with its
    // secrets masked.
    if (success && status == 200)
        LogNetLine(mLogger.get(), true, "RequestResolveJoinCodeComplete SUCCESS. ResponseCode: %d.", int(status));
    else
        LogNetLine(mLogger.get(), true, "RequestResolveJoinCodeComplete FAILED. ResponseCode: %d. Response: %s",
              int(status), MaskJoinSecrets(response).c_str());
    IPEndpoint host;
    const JoinCodeResult result = ReadResolveAnswer(response, success, status, host);
    JoinCodeCallback callback = std::move(mResolveCallback);
    mResolveCallback = nullptr;
    callback(result, host, mResolveCode);
}

void LobbyService::OnGroupGamesAnswer(const std::string& response, bool success, int32_t status)
{
    if (!mGroupGamesCallback)
        return;
    if (success && status == 200)
        LogNetLine(mLogger.get(), true, "RequestUserGroupsComplete SUCCESS. ResponseCode: %d.", int(status));
    else
        LogNetLine(mLogger.get(), true, "RequestUserGroupsComplete FAILED. ResponseCode: %d. Response: %s", int(status),
              MaskJoinSecrets(response).c_str());
    std::string region;
    std::vector<GroupGame> games;
    const JoinCodeResult result = ReadGroupGamesAnswer(response, success, status, region, games);
    // The same order as for the join code: the member is empty before the call, so the callback
    // may ask for the next list.
    GroupGamesCallback callback = std::move(mGroupGamesCallback);
    mGroupGamesCallback = nullptr;
    callback(result, region, games);
}

void LobbyService::OnKeepAliveAnswer(const std::string& response, bool success, int32_t status)
{
    if (!mKeepAliveCallback)
        return;
    // Only failures are logged, as a host repeats this request to renew its code.
    if (!(success && status == 200))
        LogNetLine(mLogger.get(), false, "SendKeepAlive FAILED. ResponseCode: %d. Response: %s", int(status),
              MaskJoinSecrets(response).c_str());
    const JoinCodeResult result = ReadKeepAliveAnswer(response, success, status);
    KeepAliveCallback callback = std::move(mKeepAliveCallback);
    mKeepAliveCallback = nullptr;
    callback(result);
}
