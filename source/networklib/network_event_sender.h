#pragma once
// The machine whose event is being applied: while the event manager applies a received event, the machine that
// sent it; otherwise (an event applied where it is made) this machine. Requests that count only from one machine
// (a player's own deposit, the host's currency) ask it. Main thread only.

#include "zarn_net/common/network_ids.h"

// This machine's ClientID outside an apply pass of received events; 255 without a network game.
ClientID GetAppliedEventSender();

// Names the sender of the events applied while it lives; the one before comes back after it.
class AppliedEventSender
{
public:
    explicit AppliedEventSender(ClientID sender);
    ~AppliedEventSender();
    AppliedEventSender(const AppliedEventSender&) = delete;
    AppliedEventSender& operator=(const AppliedEventSender&) = delete;

private:
    ClientID mPrevious;
    bool mHadPrevious;
};
