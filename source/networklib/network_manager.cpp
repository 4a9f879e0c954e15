#include "networklib/network_manager.h"

cNetworkManager* gNetworkManager = nullptr;
