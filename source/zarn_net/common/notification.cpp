/*
 * Collects lobby invitations into one queue that the game layer empties. The Steam source queues
 * at most one from the launch parameters while it is constructed, and later one for each join
 * request its callback receives. That makes the launch invitation the oldest entry.
 */
#include "zarn_net/common/notification.h"

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_records.h"
#include "zarn_net/common/net_assert.h"

#include <cstdlib>

namespace
{

bool StartsParameter(char c)
{
    return c == '+' || c == '-';
}

class NotificationSource_Steam final : public NotificationSource
{
public:
    // The callback is bound to this object while it is being constructed; the base's queue already
    // exists by then and outlives the callback member on destruction.
    explicit NotificationSource_Steam(const std::string& launchParameters)
        : mJoinRequested(this, &NotificationSource_Steam::OnJoinRequested)
    {
        std::map<std::string, std::string> parameters;
        zarn::ParseLaunchParameters(launchParameters, parameters);
        const auto lobby = parameters.find("connect_lobby");
        // The value may end in blanks, at which strtoull stops.
        if (lobby != parameters.end())
            Queue(Notification{NotificationType_LobbyInvite,
                               IPEndpoint::FromSteamID(std::strtoull(lobby->second.c_str(), nullptr, 10))});
    }

private:
    void OnJoinRequested(steam::GameLobbyJoinRequested_t* request)
    {
        Queue(Notification{NotificationType_LobbyInvite, IPEndpoint::FromSteamID(request->steamIDLobby)});
    }

    steam::Callback<NotificationSource_Steam, steam::GameLobbyJoinRequested_t> mJoinRequested;
};

} // namespace

const IPEndpoint& Notification::GetLobbyEndpoint() const
{
    ZARN_NET_ASSERT(type == NotificationType_LobbyInvite);
    return endpoint;
}

void NotificationSource::PopNotifications(std::vector<Notification>& out)
{
    out.clear();
    // Swapping hands over the entries without copying them and leaves the queue with the emptied
    // vector.
    out.swap(mPending);
}

namespace zarn
{

void ParseLaunchParameters(const std::string& text, std::map<std::string, std::string>& out)
{
    size_t at = 0;
    while (at < text.size())
    {
        // Skips only text before the first parameter, since a value runs up to the next sign or
        // the end.
        if (!StartsParameter(text[at]))
        {
            ++at;
            continue;
        }
        ++at;
        const size_t blank = text.find(' ', at);
        if (blank == std::string::npos)
        {
            out[text.substr(at)] = std::string();
            return;
        }
        const std::string name = text.substr(at, blank - at);
        at = blank + 1;
        if (at < text.size() && StartsParameter(text[at]))
        {
            out[name] = std::string();
            continue;
        }
        size_t end = at;
        while (end < text.size() && !StartsParameter(text[end]))
            ++end;
        // "+a 12 +b" stores "12 " under "a", blank included, and then "b" with an empty value.
        // After "+a " the position equals the text's size, where substr still returns an empty
        // string.
        out[name] = text.substr(at, end - at);
        at = end;
    }
}

std::shared_ptr<NotificationSource> CreateNotificationSource_Steam(const std::string& launchParameters)
{
    return std::make_shared<NotificationSource_Steam>(launchParameters);
}

} // namespace zarn
