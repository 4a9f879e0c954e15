#pragma once
// The platform's game and system services: signed-in users, achievements and save storage, behind one
// process-wide game service and one system service reached through the free functions below, which do
// nothing when their service does not exist. This platform has the default game service (one signed-in
// player, achievements "not supported") and no system service, so every system-service request is dropped
// without its callback. Main thread only.

#include "gameservicelib/service_requests.h"
#include "gameservicelib/service_user.h"

#include <cstdint>

class GameService
{
public:
    virtual ~GameService() = default;

    virtual void SignInUser(const SignInRequest& request) = 0;
    virtual void AwardAchievement(const AwardAchievementRequest& request) = 0;
    virtual bool IsAvailable() const = 0;
    virtual bool IsUserSignedIn(const ServiceUserID& id) const = 0;
    virtual bool IsUserSignedInAt(uint32_t index) const = 0;
    // Null for an index past the simultaneous players (after the assertion).
    virtual const ServiceUser* GetUser(uint32_t index) const = 0;
    virtual void Update() = 0;
};

class DefaultGameService final : public GameService
{
public:
    static constexpr uint32_t kMaxSimultaneousPlayers = 1;

    explicit DefaultGameService(uint32_t players);

    // Fills the next free slot with a user named by the id; status 7 when every slot is taken.
    void SignInUser(const SignInRequest& request) override;
    // Completes with status 8.
    void AwardAchievement(const AwardAchievementRequest& request) override;
    bool IsAvailable() const override { return true; }
    bool IsUserSignedIn(const ServiceUserID& id) const override;
    bool IsUserSignedInAt(uint32_t index) const override;
    const ServiceUser* GetUser(uint32_t index) const override;
    void Update() override {}

private:
    uint32_t mSimultaneousPlayers = 1;
    uint32_t mSignedInCount = 0;
    ServiceUser mUsers[kMaxSimultaneousPlayers];
};

// False when a game service exists already, which is kept.
bool CreateGameService(uint32_t players);
bool DestroyGameService();
GameService* GetGameService();
const ServiceUser* GetGameServiceUser(uint32_t index);
// Without a game service the callback hears status 4.
void GameServiceAwardAchievement(const AwardAchievementRequest& request);

// The system service, which this platform never creates: each of these drops its request.
void DestroySystemService();
void SystemServiceUpdate();
void SystemServicePrepareStorage(const StoragePrepareRequest& request, uint32_t size, uint8_t flag);
void SystemServiceSave(const StorageSaveRequest& request);
void SystemServiceSetStalling(bool stalling);
