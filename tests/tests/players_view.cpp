#include "players_view.h"

#include "support/x11_test_display.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace programtest
{

namespace
{

// The program of that name on the search path, as posix_spawn needs it; empty when there is none.
std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
    {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::string();
}

} // namespace

fs::path FindFile(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == name)
            return it->path();
    return fs::path();
}

PlayersView::PlayersView(const ProgramFolder& folder, const std::string& screen) : mFolder(folder)
{
    mXdotool = FindOnPath("xdotool");
    if (mXdotool.empty())
    {
        mUnavailable = "xdotool is not installed (scripts/install-deps.sh installs it)";
        return;
    }
    mServer = std::make_unique<zarntest::XvfbServer>(std::chrono::seconds(15), screen);
    if (!mServer->Started())
    {
        mUnavailable = "no X server: " + mServer->Failure();
        return;
    }
    mUser = std::make_unique<zarntest::XUser>(mServer->Display());
    if (!mUser->Connected())
        mUnavailable = "the private X server takes no clients";
}

PlayersView::~PlayersView()
{
    // A test that failed half-way leaves the program running: it is asked to end as a desktop would.
    if (mRun.joinable() && mWindow != 0)
    {
        const long pid = mUser->ProcessId(mWindow);
        if (pid > 0)
            kill(static_cast<pid_t>(pid), SIGTERM);
    }
    if (mRun.joinable())
        mRun.join();
}

void PlayersView::Start(RunOptions options)
{
    // The program opens folders with the desktop's opener (after a screenshot, for one); here it opens none.
    const fs::path stubs = mFolder.Root() / "stubs";
    mFolder.Write("stubs/xdg-open", "#!/bin/sh\nexit 0\n");
    fs::permissions(stubs / "xdg-open", fs::perms::owner_all);

    std::map<std::string, std::string> environment = {
        {"SDL_VIDEODRIVER", "x11"},
        {"DISPLAY", mServer->Display()},
        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
        {"PATH", stubs.string() + ":/usr/bin:/bin"},
        // Mesa's GLX leaves allocations in modules it has unloaded by the time the leak check runs, which
        // the check cannot tell from the program's own; every other sanitizer check stays on.
        {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"},
    };
    for (const auto& [key, value] : options.environment)
        environment[key] = value;
    options.environment = environment;
    options.terminateAfter = std::chrono::milliseconds(0);
    mRunDeadline = std::chrono::steady_clock::now() + options.timeout;
    mRun = std::thread([this, options] { mResult = mFolder.Run(options); });
}

bool PlayersView::WaitForWindow(std::chrono::milliseconds bound)
{
    const auto deadline = std::min(std::chrono::steady_clock::now() + bound, mRunDeadline);
    while ((mWindow = mUser->FindByTitle("Quorlan")) == 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Without a window manager nothing gives the new window the focus; the player would click it.
    if (!Key({"windowfocus", "--sync", std::to_string(mWindow)}))
        return false;
    return true;
}

bool PlayersView::Key(const std::vector<std::string>& command)
{
    zarntest::ProcessOptions options;
    options.environment = {{"DISPLAY", mServer->Display()}};
    options.timeout = std::chrono::seconds(10);
    const zarntest::ProcessResult result = zarntest::RunProcess(mXdotool, command, options);
    return !result.timedOut && result.exitCode == 0;
}

bool PlayersView::Close()
{
    if (mWindow == 0)
        return false;
    mUser->Close(mWindow);
    return true;
}

bool PlayersView::WaitForLog(const std::string& text, std::chrono::milliseconds bound, size_t count) const
{
    const auto deadline = std::min(std::chrono::steady_clock::now() + bound, mRunDeadline);
    while (CountOccurrences(mFolder.ReadClientLog(), text) < count)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool PlayersView::WindowGeometry(int& x, int& y, int& width, int& height) const
{
    return mWindow != 0 && mUser->Position(mWindow, x, y) && mUser->Size(mWindow, width, height);
}

void PlayersView::ScreenSize(int& width, int& height) const
{
    mUser->ScreenSize(width, height);
}

zarntest::ProcessResult PlayersView::Finish()
{
    if (mRun.joinable())
        mRun.join();
    return mResult;
}

} // namespace programtest
