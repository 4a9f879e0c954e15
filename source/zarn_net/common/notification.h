#pragma once
// Requests from the platform to join a lobby, collected before and while network games run: a friend's
// invitation accepted in the overlay, or a start from one ("+connect_lobby <lobby id>" on the command line).
// The game layer takes them once a frame. Main thread only.

#include "zarn_net/common/ip_endpoint.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum NotificationType : uint32_t
{
    NotificationType_None = 0,
    NotificationType_LobbyInvite = 1,
};

struct Notification
{
    uint32_t type = NotificationType_None;
    IPEndpoint endpoint;

    // The lobby of a lobby invite; on any other type a failed check, and the endpoint all the same.
    const IPEndpoint& GetLobbyEndpoint() const;
};

class NotificationSource
{
public:
    virtual ~NotificationSource() = default;
    // Empties out, then moves every pending notification into it, oldest first.
    void PopNotifications(std::vector<Notification>& out);

protected:
    void Queue(const Notification& notification) { mPending.push_back(notification); }

private:
    std::vector<Notification> mPending;
};

namespace zarn
{

// Launch parameters: "+name value" or "-name value" pairs, a name running to the next blank and a value to the
// next "+" or "-" (blanks inside and at its end belong to it); a name straight followed by another parameter has
// the empty value. A later name replaces an earlier one.
void ParseLaunchParameters(const std::string& text, std::map<std::string, std::string>& out);

// The Steam source: the platform's lobby-join requests, and an invite for the lobby of "connect_lobby" in the
// launch parameters.
std::shared_ptr<NotificationSource> CreateNotificationSource_Steam(const std::string& launchParameters);

} // namespace zarn
