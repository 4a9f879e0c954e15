#pragma once
// A player's view of the program: it runs in a real window on a private X server (OpenGL through Mesa's
// GLX), keys are typed into that window with xdotool (XTEST, so SDL takes them for real input), and the
// program's log and the files it writes are read while it runs. Every wait is bounded.
//
//     PlayersView view(folder);                 // Xvfb, xdotool and Mesa, or Unavailable() says what lacks
//     view.Start(options);                      // the program, on a thread of the test
//     view.WaitForWindow(std::chrono::seconds(60));
//     view.Key({"keydown", "d"}); ...           // xdotool's own commands
//     zarntest::ProcessResult result = view.Finish();

#include "program_run.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zarntest
{
class XvfbServer;
class XUser;
} // namespace zarntest

namespace programtest
{

class PlayersView
{
public:
    // screen: the private display's size, "<width>x<height>".
    explicit PlayersView(const ProgramFolder& folder, const std::string& screen = "1920x1080");
    ~PlayersView();
    PlayersView(const PlayersView&) = delete;
    PlayersView& operator=(const PlayersView&) = delete;

    // Empty when the view can run; otherwise what this machine lacks for it.
    const std::string& Unavailable() const { return mUnavailable; }

    // Runs the program in a window on the private display, with the options' environment on top of the
    // view's own (the display, no desktop bus, a file opener that opens nothing). The options' time-out bounds
    // the whole session: the run is ended then, and no wait below lasts past it.
    void Start(RunOptions options);
    // The window once it is mapped, focused so that typed keys reach it; false when it did not appear.
    bool WaitForWindow(std::chrono::milliseconds bound);
    // One xdotool command line, e.g. {"key", "F12"}; false when xdotool failed or hung.
    bool Key(const std::vector<std::string>& command);
    // The window's close button, clicked; false before the window is found.
    bool Close();
    // Whether the program's log came to hold the text count times (or more) within the bound.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds bound, size_t count = 1) const;
    // The window's place and size on the display, and the display's size; false before the window is found.
    bool WindowGeometry(int& x, int& y, int& width, int& height) const;
    void ScreenSize(int& width, int& height) const;
    // Waits for the program to end (it must end itself, as a player ends it) and gives its result; the run's
    // own time-out ends one that hangs, and reports it as timed out.
    zarntest::ProcessResult Finish();

private:
    const ProgramFolder& mFolder;
    std::string mUnavailable;
    std::string mXdotool;
    std::unique_ptr<zarntest::XvfbServer> mServer;
    std::unique_ptr<zarntest::XUser> mUser;
    // The X window's id; X11's own headers stay out of the tests that use the view.
    unsigned long mWindow = 0;
    std::thread mRun;
    std::chrono::steady_clock::time_point mRunDeadline;
    zarntest::ProcessResult mResult;
};

// The first file of that name in the folder or below it; empty when there is none.
std::filesystem::path FindFile(const std::filesystem::path& folder, const std::string& name);

} // namespace programtest
