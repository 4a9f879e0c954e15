#include "networklib/network_manager.h"

#include "mureonline/mod_workshop.h"

cNetworkManager* gNetworkManager = nullptr;

void cNetworkManager::Update()
{
    if (gModWorkshop != nullptr)
        gModWorkshop->Update();
}
