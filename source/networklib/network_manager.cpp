#include "networklib/network_manager.h"

#include "mureonline/mod_workshop.h"
#include "zarn_net/common/net_assert.h"

cNetworkManager* gNetworkManager = nullptr;

cNetworkManager::cNetworkManager()
    : mLobbyService(std::make_shared<LobbyService>(mLogger)), mDiscordManager(std::make_unique<DiscordManager>(mLogger))
{
}

void cNetworkManager::Update()
{
    if (gModWorkshop != nullptr)
        gModWorkshop->Update();
    // The list is the frame's own: last frame's events, join secrets and all, are gone before this frame's come.
    mDiscordEvents.clear();
    mDiscordManager->Update(mDiscordEvents);
}

NetworkStringRegistry& cNetworkManager::GetStringRegistry(StringRegistryType type)
{
    if (!ZARN_NET_ASSERT_MSG(type >= StringRegistryType::General && type < StringRegistryType::COUNT,
                             "type < StringRegistryType::COUNT"))
        type = StringRegistryType::General;
    return mStringRegistries[size_t(type)];
}
