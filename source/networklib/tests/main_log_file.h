#pragma once
// The main logger writing into a scratch "LOGGING:" folder while the object lives, so that a test counts what
// the code logged there and to the engine's output since its last Clear.

#include "support/test_support.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nettest
{

class MainLogFile
{
public:
    MainLogFile()
    {
        zarn::InitSys();
        EXPECT_GE(zarn::MountDirectory(mFolder.Str().c_str(), "LOGGING", false), 0);
        mLogger = std::make_unique<cLogger>();
        mLogger->mConsoleThreshold = 3;
        mLogger->SetLogFile("LOGGING:test_log.txt");
        gLogger = mLogger.get();
        Clear();
    }
    ~MainLogFile()
    {
        gLogger = nullptr;
        mLogger.reset();
        zarn::UnmountAll();
    }
    MainLogFile(const MainLogFile&) = delete;
    MainLogFile& operator=(const MainLogFile&) = delete;

    std::string Text() const { return FileText().substr(mStart) + zarntest::CapturedLogText(); }
    void Clear()
    {
        mStart = FileText().size();
        zarntest::ClearCapturedLog();
    }
    size_t Count(const std::string& text) const
    {
        const std::string log = Text();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++count;
        return count;
    }

private:
    std::string FileText() const { return zarntest::ReadFile(mFolder.Path() / "test_log.txt"); }

    zarntest::TempDir mFolder;
    std::unique_ptr<cLogger> mLogger;
    size_t mStart = 0;
};

} // namespace nettest
