// The game's side of the online services: the agreements file it reads at construction, the online client
// it makes, and the client's finished work it takes every frame.

#include "gamelib/game.h"

#include "gameservicelib/distribution_platform.h"
#include "gameservicelib/mure_online.h"
#include "systemlib/build_info.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/stream.h"

#include <vector>

namespace
{

void OnlineLog(const char* text)
{
    if (gLogger != nullptr)
        gLogger->Printf(LogLevel_Normal, LogChannel_RawText, "%s\n", text);
}

} // namespace

void cGame::ReadAgreements()
{
    zarn::StreamPtr stream = zarn::OpenReadStream("AGREEMENTS:settings.ini", true);
    if (stream == nullptr)
        return;
    const int64_t length = stream->GetLength();
    if (length <= 0)
        return;
    std::string text(static_cast<size_t>(length), '\0');
    const int64_t got = stream->Read(text.data(), length);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0u);
    if (mAgreementsIni.LoadData(text.data(), text.size()) < 0)
    {
        mAgreementsIni.Reset();
        if (gLogger != nullptr)
            gLogger->Printf(LogLevel_Normal, LogChannel_General, "Unable to load agreements ini,\n");
    }
}

// The consent, the store platform and the login follow the agreements once they are read and written here;
// until then the game runs with the development platform and a client that logs in to nothing.
void cGame::InitializeOnline()
{
    if (mMureOnline != nullptr || mDistributionPlatform != nullptr)
        return;
    mDistributionPlatform = new StubDistributionPlatform();
    mMureOnline = new MureOnline(BuildInfo::GetProductName(), BuildInfo::GetAppVersion(), "Linux", "Dev",
                                 BuildInfo::GetBuildFlavor(), mDistributionPlatform, &OnlineLog);
}

void cGame::UpdateOnline(float /*dt*/)
{
    std::vector<OnlineEvent*> events;
    mMureOnline->Update(events);
    for (OnlineEvent* event : events)
        delete event;
}
