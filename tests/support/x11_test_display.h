#pragma once
// A private X server for window-manager tests, and a second client on it that acts as the user (or a window
// manager) would: it moves, resizes, hides, shows and focuses another client's window. Header only; the
// test executable links libX11.
//
//     zarntest::XvfbServer server;            // Xvfb on a free display number, or Failure() says why not
//     if (!server.Started()) GTEST_SKIP() << server.Failure();
//     setenv("DISPLAY", server.Display().c_str(), 1);

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zarntest
{

class XvfbServer
{
public:
    // screen: the display's size in pixels, "<width>x<height>".
    explicit XvfbServer(std::chrono::milliseconds startBound = std::chrono::seconds(15),
                        const std::string& screen = "1920x1080")
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            mFailure = "no pipe for Xvfb's display number";
            return;
        }
        // Xvfb picks a free display number itself and writes it to the descriptor once it accepts clients.
        const std::string displayFd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb",         "-displayfd", displayFd, "-screen", "0",
                                         screen + "x24", "-nolisten",  "tcp",     "-noreset"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&mPid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0)
        {
            mPid = -1;
            close(fds[0]);
            mFailure = "Xvfb cannot be started: " + std::string(std::strerror(spawned));
            return;
        }

        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + startBound;
        while (number.empty() || number.back() != '\n')
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd readable{fds[0], POLLIN, 0};
            if (poll(&readable, 1, static_cast<int>(left.count())) <= 0)
                break;
            char c = 0;
            if (read(fds[0], &c, 1) != 1)
                break; // Xvfb ended without a display
            number.push_back(c);
        }
        close(fds[0]);
        if (number.empty() || number.back() != '\n')
        {
            mFailure = "Xvfb did not come up within the bound";
            Stop();
            return;
        }
        number.pop_back();
        mDisplay = ":" + number;
    }

    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Started() const { return !mDisplay.empty(); }
    const std::string& Display() const { return mDisplay; }
    const std::string& Failure() const { return mFailure; }

private:
    void Stop()
    {
        if (mPid <= 0)
            return;
        kill(mPid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(mPid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                kill(mPid, SIGKILL);
                waitpid(mPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        mPid = -1;
        mDisplay.clear();
    }

    pid_t mPid = -1;
    std::string mDisplay;
    std::string mFailure;
};

// The windows a test asks about belong to another process and may go at any moment (a window replaced while the
// test walks the tree): while a trap is set, an X error such as BadWindow makes the query fail instead of ending
// the test process through Xlib's default handler.
class XErrorTrap
{
public:
    explicit XErrorTrap(::Display* display) : mDisplay(display)
    {
        XSync(mDisplay, False);
        Errors() = 0;
        mPrevious = XSetErrorHandler(&Count);
    }
    ~XErrorTrap()
    {
        XSync(mDisplay, False);
        XSetErrorHandler(mPrevious);
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Whether a request since the trap was set (or since the last look) failed.
    bool Failed()
    {
        XSync(mDisplay, False);
        const bool failed = Errors() != 0;
        Errors() = 0;
        return failed;
    }

private:
    static int& Errors()
    {
        static int errors = 0;
        return errors;
    }
    static int Count(::Display*, XErrorEvent*)
    {
        ++Errors();
        return 0;
    }

    ::Display* mDisplay;
    XErrorHandler mPrevious = nullptr;
};

// Another client of the X server, doing to a window what the user would do with the mouse.
class XUser
{
public:
    explicit XUser(const std::string& display) : mDisplay(XOpenDisplay(display.c_str())) {}
    ~XUser()
    {
        if (mDisplay != nullptr)
            XCloseDisplay(mDisplay);
    }
    XUser(const XUser&) = delete;
    XUser& operator=(const XUser&) = delete;

    bool Connected() const { return mDisplay != nullptr; }

    void Move(Window window, int x, int y) { Done(XMoveWindow(mDisplay, window, x, y)); }
    void Resize(Window window, unsigned width, unsigned height)
    {
        Done(XResizeWindow(mDisplay, window, width, height));
    }
    void Hide(Window window) { Done(XUnmapWindow(mDisplay, window)); }
    void Show(Window window) { Done(XMapWindow(mDisplay, window)); }
    void Focus(Window window) { Done(XSetInputFocus(mDisplay, window, RevertToPointerRoot, CurrentTime)); }
    // What a window manager sends when the player clicks the window's close button.
    void Close(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(mDisplay, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        Done(XSendEvent(mDisplay, window, False, NoEventMask, &event));
    }
    // Focus to the root window: every client window loses it.
    void FocusNothing() { Done(XSetInputFocus(mDisplay, PointerRoot, RevertToPointerRoot, CurrentTime)); }

    // A top-level window with this title, or 0 while there is none.
    Window FindByTitle(const std::string& title)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        XErrorTrap trap(mDisplay);
        if (XQueryTree(mDisplay, DefaultRootWindow(mDisplay), &root, &parent, &children, &count) == 0)
            return 0;
        for (unsigned i = 0; i < count && found == 0; ++i)
        {
            char* name = nullptr;
            const bool named = XFetchName(mDisplay, children[i], &name) != 0 && name != nullptr;
            // A window that went between the two requests is passed over.
            if (named && !trap.Failed() && title == name)
                found = children[i];
            if (name != nullptr)
                XFree(name);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // The process that made the window, as it says itself (_NET_WM_PID); 0 when it does not say.
    long ProcessId(Window window)
    {
        const Atom property = XInternAtom(mDisplay, "_NET_WM_PID", True);
        if (property == 0)
            return 0;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        XErrorTrap trap(mDisplay);
        if (XGetWindowProperty(mDisplay, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && format == 32 && items == 1)
            pid = *reinterpret_cast<long*>(data);
        if (data != nullptr)
            XFree(data);
        return pid;
    }

    // The window's position on the root window.
    bool Position(Window window, int& x, int& y)
    {
        Window child = 0;
        XErrorTrap trap(mDisplay);
        return XTranslateCoordinates(mDisplay, window, DefaultRootWindow(mDisplay), 0, 0, &x, &y, &child) != 0 &&
               !trap.Failed();
    }
    // The window's size, and the screen's.
    bool Size(Window window, int& width, int& height)
    {
        XWindowAttributes attributes{};
        XErrorTrap trap(mDisplay);
        if (XGetWindowAttributes(mDisplay, window, &attributes) == 0 || trap.Failed())
            return false;
        width = attributes.width;
        height = attributes.height;
        return true;
    }
    void ScreenSize(int& width, int& height)
    {
        width = DisplayWidth(mDisplay, DefaultScreen(mDisplay));
        height = DisplayHeight(mDisplay, DefaultScreen(mDisplay));
    }

private:
    void Done(int) { XSync(mDisplay, False); }

    ::Display* mDisplay = nullptr;
};

} // namespace zarntest
