#pragma once
// The levelled, channel-filtered logger. One main logger per process ("client_log.txt" on "LOGGING:"),
// reached through gLogger, which is null before the game's pre-initialisation and after final shutdown.

#include "zarn_sys/stream.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum LogLevel : int32_t
{
    LogLevel_Normal = 0,
    LogLevel_Warning = 1,
    LogLevel_Error = 2,
};

enum LogChannel : uint32_t
{
    LogChannel_General = 1,
    LogChannel_Unused = 2,
    LogChannel_Scripting = 4,
    LogChannel_Atlas = 8,
    LogChannel_ResourceManager = 16,
    LogChannel_GameInit = 32,
    LogChannel_Audio = 64,
    LogChannel_Network = 128,
    LogChannel_Replication = 512,
    LogChannel_Animation = 1024,
    LogChannel_RawText = 4096,
};

// The main logger mutes the unused channel and the resource managers' chatter.
constexpr uint32_t kMainLoggerChannelMask = ~(uint32_t(LogChannel_Unused) | uint32_t(LogChannel_ResourceManager));

class cLogger
{
public:
    cLogger();
    ~cLogger();
    cLogger(const cLogger&) = delete;
    cLogger& operator=(const cLogger&) = delete;

    void Printf(int32_t level, uint32_t channel, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void Print(int32_t level, uint32_t channel, const char* text);
    void SetLogFile(const char* virtualPath);
    void OpenLogFile();
    // The caller holds the output lock.
    void CloseLogFile();
    void ReadLogFile(std::vector<uint8_t>& out);
    static void RotateLogFiles(const std::string& folder, const char* name, uint32_t keep);

    // Set directly by the owner after construction.
    int32_t mFileThreshold = 0;
    int32_t mConsoleThreshold = 0;
    uint32_t mChannelMask = 0xFFFFFFFFu;

private:
    bool Passes(int32_t level, uint32_t channel) const;
    void Emit(int32_t level, const char* text);

    zarn::StreamPtr mLogStream;
    std::string mLogFilePath;
    std::mutex mFileLock;
    std::recursive_mutex mOutputLock;
    char mLineBuffer[4096] = {};
    // Whether a debugger was attached when the logger was made.
    bool mToDebugger = false;
};

extern cLogger* gLogger;

// Through the main logger while it exists; nothing before start-up makes it or after shutdown removes it.
void LogPrintf(int32_t level, uint32_t channel, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Logs on the main logger, or through the engine print while there is none. Returns 0.
int ReportAssertFailure(const char* expression, int line, const char* file);

// The engine assertion: reports, requests a debugger break (effective only under a debugger) and continues.
// Yields the condition so the site can take its own failure path.
#define ZARN_ASSERT(expr)                                                                                              \
    ((expr) ? true : (ReportAssertFailure(#expr, __LINE__, __FILE__), ::zarn::DebugBreakIfDebugging(), false))

// The same, reported under the text given: the condition as the log has always named it, where this code
// writes it with other names.
#define ZARN_ASSERT_TEXT(expr, text)                                                                                   \
    ((expr) ? true : (ReportAssertFailure(text, __LINE__, __FILE__), ::zarn::DebugBreakIfDebugging(), false))

namespace zarn
{
void DebugBreakIfDebugging();
}
