/*
 * Answers who sent the event being applied from two statics, which AppliedEventSender saves,
 * overwrites and restores, so nested scopes unwind in turn.
 */
#include "networklib/network_event_sender.h"

#include "networklib/network_manager.h"

namespace
{

ClientID sSender = InvalidClientID;
bool sApplying = false;

} // namespace

ClientID GetAppliedEventSender()
{
    // The flag decides, not the ID, so a scope that names InvalidClientID still counts.
    if (sApplying)
        return sSender;
    const std::shared_ptr<NetworkClient> client =
        gNetworkManager != nullptr ? gNetworkManager->GetClient().lock() : nullptr;
    return client != nullptr ? client->GetLocalClientID() : InvalidClientID;
}

AppliedEventSender::AppliedEventSender(ClientID sender) : mPrevious(sSender), mHadPrevious(sApplying)
{
    sSender = sender;
    sApplying = true;
}

AppliedEventSender::~AppliedEventSender()
{
    sSender = mPrevious;
    sApplying = mHadPrevious;
}
