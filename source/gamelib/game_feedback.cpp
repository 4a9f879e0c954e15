// The game object's side of player problem reports. Packing and sending the report archive is not here
// yet: a report that is not switched off for the build is logged and answered with no archive. Cancelling
// a report forgets what it would have been made from.

#include "gamelib/game.h"

#include "simlib/feedback_request.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"

#include <cstdio>

namespace
{

// Files a report takes along that only mean something for the report being prepared.
constexpr const char* kReportFiles[] = {"LOGGING:quorlan.prf", "LOGGING:quorlan.perfstats"};

} // namespace

std::string cGame::CreateFeedback(const FeedbackRequest& request)
{
    if (request.hasDisabledBuildType)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Feedback disabled for Build Type '%s'",
                  request.disabledBuildType.c_str());
        return std::string();
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "Post Feedback: Sending:\n%s\n'", request.description.c_str());
    LogPrintf(LogLevel_Warning, LogChannel_General,
              "Post Feedback: reports cannot be packed in this build; nothing was sent");
    return std::string();
}

void cGame::CancelFeedback()
{
    ClearScreenCapture();
    for (const char* file : kReportFiles)
    {
        std::string fullPath;
        if (zarn::GetExistingFullPath(file, fullPath))
            std::remove(fullPath.c_str());
    }
}
