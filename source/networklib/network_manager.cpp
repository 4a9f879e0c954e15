#include "networklib/network_manager.h"

#include "mureonline/mod_workshop.h"

cNetworkManager* gNetworkManager = nullptr;

cNetworkManager::cNetworkManager()
    : mLobbyService(std::make_unique<LobbyService>(mLogger)), mDiscordManager(std::make_unique<DiscordManager>(mLogger))
{
}


void cNetworkManager::Update()
{
    if (gModWorkshop != nullptr)
        gModWorkshop->Update();
    mDiscordManager->Update(mDiscordEvents);
}
