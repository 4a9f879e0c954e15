#include "networklib/network_manager.h"

#include "mureonline/mod_workshop.h"
#include "networklib/network_check.h"

cNetworkManager* gNetworkManager = nullptr;

cNetworkManager::cNetworkManager()
    : mLobbyService(std::make_shared<LobbyService>(mLogger)), mDiscordManager(std::make_unique<DiscordManager>(mLogger))
{
}


void cNetworkManager::Update()
{
    if (gModWorkshop != nullptr)
        gModWorkshop->Update();
    mDiscordManager->Update(mDiscordEvents);
}

NetworkStringRegistry& cNetworkManager::GetStringRegistry(StringRegistryType type)
{
    if (!ZARN_NET_CHECK(type >= StringRegistryType::General && type < StringRegistryType::COUNT,
                        "source\\networklib\\NetworkManager"))
        type = StringRegistryType::General;
    return mStringRegistries[size_t(type)];
}
