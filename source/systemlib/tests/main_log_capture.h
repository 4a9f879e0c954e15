#pragma once
// The main logger writing into a scratch "LOGGING:" folder, so tests can read back what the code logged
// from any thread.

#include "logged_lines.h"
#include "support/test_support.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace systemlibtest
{

class MainLogCapture
{
public:
    MainLogCapture()
    {
        zarn::InitSys();
        EXPECT_GE(zarn::MountDirectory(mLogDir.Str().c_str(), "LOGGING", false), 0);
        mLogger = std::make_unique<cLogger>();
        mLogger->mConsoleThreshold = 3;
        mLogger->SetLogFile("LOGGING:capture_log.txt");
        gLogger = mLogger.get();
    }
    ~MainLogCapture()
    {
        gLogger = nullptr;
        mLogger.reset();
        zarn::UnmountAll();
    }
    MainLogCapture(const MainLogCapture&) = delete;
    MainLogCapture& operator=(const MainLogCapture&) = delete;

    // The logged texts without their time stamps, header skipped.
    std::vector<std::string> Lines() const { return LoggedLines(mLogger.get()); }
    size_t Count(const std::string& text) const
    {
        const std::vector<std::string> lines = Lines();
        return size_t(std::count(lines.begin(), lines.end(), text));
    }
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    // The logged lines that hold the text.
    size_t CountContaining(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : Lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    const zarntest::TempDir& Dir() const { return mLogDir; }

private:
    zarntest::TempDir mLogDir;
    std::unique_ptr<cLogger> mLogger;
};

// Polls until the condition holds or the bound runs out; tests assert on the result.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace systemlibtest
