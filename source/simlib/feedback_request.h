#pragma once
// What a player's problem report asks for: its texts, the player's experience and which files go with it.

#include <cstdint>
#include <string>

struct FeedbackRequest
{
    std::string title;
    std::string description;
    // Taken from the scripts and not used.
    std::string ignoredText;
    std::string category;
    std::string gameStatus;
    std::string info;
    // 0 "new_player" .. 4 "hardcore"; any other value names no experience.
    int32_t experienceIndex = -1;
    bool includeSave = false;
    bool includeScreenshot = false;
    bool includeLog = false;
    bool includeReplay = false;
    bool includePerfStats = false;
    bool includeProfile = false;
    // A build type for which reports are switched off: nothing is sent.
    bool hasDisabledBuildType = false;
    std::string disabledBuildType;
};
