#pragma once
// What Discord asked of the network game: the local player accepted a join (with its secret), another user
// asks to join, or the local player was invited (with the invitation's secret).

#include "zarn_sys/log_print.h"
#include "util/logger.h"

#include <cstdint>
#include <string>

class DiscordEvent
{
public:
    enum Type : uint32_t
    {
        Type_Join = 1,
        Type_JoinRequest = 2,
        Type_Invite = 3,
    };

    DiscordEvent(uint32_t type, const char* text, uint64_t userId) : mType(type), mUserId(userId)
    {
        if (text == nullptr)
            Fail(__LINE__);
        else
            mText = text;
    }

    uint32_t GetType() const { return mType; }
    uint64_t GetUserId() const { return mUserId; }
    // The secret of a Join event.
    const std::string& GetJoinSecret() const
    {
        if (mType != Type_Join)
            Fail(__LINE__);
        return mText;
    }
    // The secret of an Invite event (empty for the others).
    const std::string& GetText() const { return mText; }

private:
    static void Fail(int line)
    {
        zarn::LogPrint("Assert Failed: %s, line %d:\n", "source\\networklib\\DiscordEvent", line);
        ReportAssertFailure("DiscordEvent", line, "source\\networklib\\DiscordEvent");
    }

    uint32_t mType;
    std::string mText;
    uint64_t mUserId;
};
