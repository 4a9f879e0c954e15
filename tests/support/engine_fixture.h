#pragma once
// An engine running in the test process on the recording graphics back end, with a scratch folder mounted
// as the default mount.

#include "platform/gfx/bgfx.h"
#include "support/test_support.h"
#include "zarn/engine.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLoggingOptions = zarn::internal::sLoggingOptions.load();
        std::vector<char*> argv{const_cast<char*>("quorlan")};
        for (auto& arg : mArguments)
            argv.push_back(arg.data());
        zarn::PreInitialize(static_cast<int>(argv.size()), argv.data());
        bgfx::Init init;
        init.callback = mCallback;
        ASSERT_TRUE(bgfx::init(init));
        ASSERT_TRUE(zarn::Initialize());
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        zarntest::ClearCapturedLog();
    }

    void TearDown() override
    {
        zarn::Shutdown();
        zarn::UnmountAll();
        bgfx::shutdown();
        // The options that arguments switched on outlive the engine (they are the process's), so the next
        // test would log as if it had been given them too.
        zarn::internal::sLoggingOptions.store(mLoggingOptions);
    }

    std::vector<std::string> mArguments;
    // What the graphics layer reports to; none unless a test sets it.
    bgfx::CallbackI* mCallback = nullptr;
    zarntest::TempDir mData;

private:
    uint32_t mLoggingOptions = 0;
};
