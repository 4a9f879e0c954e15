/*
 * Lets a test play both neighbours of a lobby manager by hand. The fake service only stores a
 * request with its callback, so nothing is answered until the test calls that callback, which it
 * may do late or even after the manager is gone. The recorder registers with the dispatcher the
 * manager posts to and gathers events as they are dispatched. Its Take runs that dispatch itself,
 * so tests read events through it, step by step.
 */
#pragma once
// What the lobby tests share: a join-code service that answers when the test says so, a log that keeps its
// lines and a recorder of the events the manager posts.

#include "mureonline/lobby_service.h"
#include "support/memory_network_storage.h"
#include "support/recording_net_logger.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lobbytest
{

using RecordingLogger = zarntest::RecordingNetLogger;

// Requests are kept; the test answers them through the stored callbacks.
class FakeLobbyService final : public LobbyService
{
public:
    struct KeepAlive
    {
        std::string code;
        uint32_t slots;
        int32_t progression;
        KeepAliveCallback callback;
    };
    struct JoinCodeRequest
    {
        IPEndpoint lobby;
        std::string name;
        uint32_t slots;
        uint32_t versionHash;
        std::vector<std::string> groups;
        JoinCodeCallback callback;
    };

    explicit FakeLobbyService(std::shared_ptr<NetLogger> logger) : LobbyService(std::move(logger)) {}

    void RequestJoinCode(const IPEndpoint& lobby, const std::string& name, uint32_t slots, int32_t /*progression*/,
                         uint32_t versionHash, const std::vector<std::string>& groups, JoinCodeCallback callback) override
    {
        joinCodes.push_back({lobby, name, slots, versionHash, groups, std::move(callback)});
    }
    void RequestResolveJoinCode(const std::string& code, JoinCodeCallback callback) override
    {
        resolves.emplace_back(code, std::move(callback));
    }
    void SendKeepAlive(const std::string& code, uint32_t slots, int32_t progression, KeepAliveCallback callback) override
    {
        keepAlives.push_back({code, slots, progression, std::move(callback)});
    }
    // Counts the call only. The stored callbacks stay callable, so a test can still deliver an
    // answer after a cancel.
    void CancelRequests() override { ++cancels; }
    void Unregister(const std::string& code) override { unregistered.push_back(code); }

    std::vector<JoinCodeRequest> joinCodes;
    std::vector<std::pair<std::string, JoinCodeCallback>> resolves;
    std::vector<KeepAlive> keepAlives;
    std::vector<std::string> unregistered;
    int cancels = 0;
};

// Takes every event the dispatcher offers.
class EventRecorder final : public NetEventHandler
{
public:
    explicit EventRecorder(std::shared_ptr<NetEventDispatcher> dispatcher)
        : NetEventHandler(0), mDispatcher(std::move(dispatcher))
    {
        mDispatcher->RegisterHandler(this);
    }
    // Undoes the constructor's registration, which handed out a plain pointer to this object.
    // mDispatcher is released only after this body, so the dispatcher still exists here.
    ~EventRecorder() override { Unregister(); }
    bool HandleNetEvent(const NetEvent& event) override
    {
        events.push_back(event);
        return true;
    }
    // The events posted since the last call.
    std::vector<NetEvent> Take()
    {
        // Posted events wait in the dispatcher until this call, which passes them to
        // HandleNetEvent and so fills the list before it is moved out.
        mDispatcher->Dispatch();
        std::vector<NetEvent> taken = std::move(events);
        // A moved-from vector has unspecified contents; clearing it makes the next call start
        // empty.
        events.clear();
        return taken;
    }
    static std::vector<uint32_t> TypesOf(const std::vector<NetEvent>& events)
    {
        std::vector<uint32_t> types;
        for (const NetEvent& event : events)
            types.push_back(event.mType);
        return types;
    }

    std::vector<NetEvent> events;

private:
    std::shared_ptr<NetEventDispatcher> mDispatcher;
};

} // namespace lobbytest
