#pragma once
// Points the Discord stand-in at files in a test's folder for as long as the object lives: the activity it
// publishes goes to "activity.json", the notifications a test appends reach it through "events.txt", and its
// other settings start at their defaults (a test may set them after).

#include <cstdlib>
#include <fstream>
#include <string>

namespace zarntest
{

class DiscordStandInFiles
{
public:
    explicit DiscordStandInFiles(const std::string& folder) : mFolder(folder)
    {
        for (const char* name : kSettings)
            unsetenv(name);
        setenv("ZARN_DISCORD_ACTIVITY_FILE", ActivityFile().c_str(), 1);
        setenv("ZARN_DISCORD_EVENTS_FILE", (mFolder + "/events.txt").c_str(), 1);
    }
    ~DiscordStandInFiles()
    {
        for (const char* name : kSettings)
            unsetenv(name);
        unsetenv("ZARN_DISCORD_ACTIVITY_FILE");
        unsetenv("ZARN_DISCORD_EVENTS_FILE");
    }
    DiscordStandInFiles(const DiscordStandInFiles&) = delete;
    DiscordStandInFiles& operator=(const DiscordStandInFiles&) = delete;

    std::string ActivityFile() const { return mFolder + "/activity.json"; }
    // Discord's next notification, read at the stand-in's next callbacks.
    void Notify(const std::string& line) const
    {
        std::ofstream(mFolder + "/events.txt", std::ios::app) << line << "\n";
    }

private:
    static constexpr const char* kSettings[] = {"ZARN_DISCORD_CREATE_RESULT", "ZARN_DISCORD_USER",
                                                "ZARN_DISCORD_UPDATE_RESULT"};
    std::string mFolder;
};

} // namespace zarntest
