/*
 * Posts a successful platform login at once, without asking a service; the user object comes from
 * the constructor that takes a name.
 */
#include "mureonline/stub_distribution_platform.h"

#include "mureonline/online_events.h"

StubDistributionPlatform::StubDistributionPlatform(std::string userName, std::string jwt)
    : mUserName(std::move(userName)), mJwt(std::move(jwt))
{
    mUser = std::make_unique<QUser>(mUserName);
}

void StubDistributionPlatform::Login(MureOnline* client)
{
    if (client != nullptr)
        client->PostEvent(new MureOnline::Event_PlatformLogin(true, this));
}
