#pragma once
// The peer-to-peer client of one network game. The transport is not here yet: a client stands only for a
// running network game and knows whether this machine hosts it.

class PeerToPeerNetworkClient
{
public:
    explicit PeerToPeerNetworkClient(bool isHost = true) : mIsHost(isHost) {}
    virtual ~PeerToPeerNetworkClient() = default;

    bool IsHost() const { return mIsHost; }

private:
    bool mIsHost;
};
