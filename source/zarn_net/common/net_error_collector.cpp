/*
 * Listens to dispatched events and records the failures among them. It runs at priority -50, ahead
 * of the event collector at -100, and sees only events that no earlier handler consumed.
 */
#include "zarn_net/common/net_error_collector.h"

#include "zarn_net/common/net_logger.h"

NetErrorCollector::NetErrorCollector(std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger)
    : RegisteredNetEventHandler(kPriority, std::move(dispatcher)), mLogger(std::move(logger))
{
}

bool NetErrorCollector::HandleNetEvent(const NetEvent& event)
{
    if (event.mType != NetEventType_Error || event.mErrorCode == NetworkError_OK)
        return false;
    if (mLogger != nullptr)
        mLogger->LogSuperVerbose("[zarn_net] Error: %s.\n", zarn::NetworkErrorToString(event.mErrorCode));
    // Fields are read directly, since events made by CreateError still hold the default detail and
    // input.
    mErrors.push_back({event.mErrorCode, event.mErrorDetail, event.mInputID});
    return false;
}

int32_t NetErrorCollector::GetFirstError() const
{
    return mErrors.empty() ? int32_t(NetworkError_OK) : mErrors.front().code;
}
