#include "util/logger.h"

#include "systemlib/build_info.h"
#include "systemlib/clock.h"
#include "util/debugger.h"
#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

cLogger* gLogger = nullptr;

namespace
{
constexpr size_t kLineCapacity = 4096;
constexpr uint32_t kReadBackPauseMilliseconds = 50;
const char kUnreadableLog[] = "Can't read log.";
} // namespace

cLogger::cLogger() : mToDebugger(zarn::IsDebuggerAttached()) {}

cLogger::~cLogger()
{
    // Closing the stream with file tracing on would log back into this logger while it is being torn down.
    zarn::DisableLoggingOption(zarn::LoggingOption_VerboseFileIO);
    std::lock_guard<std::recursive_mutex> lock(mOutputLock);
    CloseLogFile();
}

bool cLogger::Passes(int32_t level, uint32_t channel) const
{
    if (level < mFileThreshold && level < mConsoleThreshold)
        return false;
    return (channel & mChannelMask) != 0;
}

void cLogger::Printf(int32_t level, uint32_t channel, const char* format, ...)
{
    if (!Passes(level, channel))
        return;
    char text[kLineCapacity];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (written < 0)
        return;
    const size_t length = std::min<size_t>(size_t(written), sizeof(text) - 1);
    // Callers may or may not end their text with a line feed; the stamp adds one of its own.
    if (length > 0 && text[length - 1] == '\n')
        text[length - 1] = '\0';
    if (!Passes(level, channel))
        return;
    Emit(level, text);
}

void cLogger::Print(int32_t level, uint32_t channel, const char* text)
{
    if (!Passes(level, channel))
        return;
    Emit(level, text ? text : "");
}

void cLogger::Emit(int32_t level, const char* text)
{
    std::lock_guard<std::recursive_mutex> lock(mOutputLock);
    int32_t hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    SplitMicroseconds(zarn::GetTimeSinceStartMicroseconds(), hours, minutes, seconds, milliseconds);
    const int written = std::snprintf(mLineBuffer, sizeof(mLineBuffer), "[%02d:%02d:%02d.%03d]: %s\n", hours, minutes,
                                      seconds, milliseconds, text);
    if (written < 0)
        return;
    const size_t length = std::min<size_t>(size_t(written), sizeof(mLineBuffer) - 1);
    if (level >= mConsoleThreshold)
    {
        // The debugger's output is standard error here, which a terminal shows beside standard output: the
        // line goes there only for a debugger that listens, or every line would show twice.
        if (mToDebugger)
            zarn::OutputDebugText(mLineBuffer);
        std::fputs(mLineBuffer, stdout);
        std::fflush(stdout);
    }
    if (level >= mFileThreshold && mLogStream)
    {
        mLogStream->Write(mLineBuffer, length);
        mLogStream->Flush();
    }
}

void cLogger::SetLogFile(const char* virtualPath)
{
    mLogFilePath = virtualPath ? virtualPath : "";
    OpenLogFile();
}

void cLogger::OpenLogFile()
{
    if (mLogFilePath.empty())
        return;
    std::lock_guard<std::mutex> fileLock(mFileLock);
    zarn::StreamPtr stream = zarn::OpenWriteStream(mLogFilePath.c_str(), true);
    const bool opened = stream != nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mOutputLock);
        CloseLogFile();
        mLogStream = std::move(stream);
        // The header goes out before any other thread can put a line into the new file.
        if (mLogStream)
        {
            char header[128];
            const int length = std::snprintf(header, sizeof(header), "%s Log\n", BuildInfo::GetProductName());
            mLogStream->Write(header, std::min<size_t>(size_t(std::max(length, 0)), sizeof(header) - 1));
            mLogStream->Flush();
        }
    }
    if (!opened)
        zarn::LogPrint("ERROR: Unable to open log file '%s'\n", mLogFilePath.c_str());
}

void cLogger::CloseLogFile()
{
    // The pointer is cleared first: closing may log (file tracing), and that line must not reach this stream.
    zarn::StreamPtr closing = std::move(mLogStream);
    mLogStream = nullptr;
    closing.reset();
}

void cLogger::ReadLogFile(std::vector<uint8_t>& out)
{
    std::lock_guard<std::recursive_mutex> lock(mOutputLock);
    if (mLogFilePath.empty())
        return;
    CloseLogFile();
    SleepMilliseconds(kReadBackPauseMilliseconds);

    zarn::StreamPtr in = zarn::OpenReadStream(mLogFilePath.c_str());
    if (in)
    {
        const int64_t length = in->GetLength();
        if (length >= 0)
        {
            out.resize(size_t(length));
            const int64_t got = length > 0 ? in->Read(out.data(), uint64_t(length)) : 0;
            // A short read must not pass zero filler off as log text.
            out.resize(size_t(std::clamp<int64_t>(got, 0, length)));
        }
        out.push_back(0);
        in.reset();
    }
    else
    {
        out.assign(kUnreadableLog, kUnreadableLog + sizeof(kUnreadableLog) - 1);
    }
    mLogStream = zarn::OpenAppendStream(mLogFilePath.c_str(), true);
}

void cLogger::RotateLogFiles(const std::string& folder, const char* name, uint32_t keep)
{
    const std::string fileName = name ? name : "";
    const std::string backupFolder = folder + "backup/" + fileName + "/";

    std::vector<zarn::FileSearchEntry> found;
    zarn::FindFilesMatching(backupFolder.c_str(), "*.*", zarn::FileSearch_Files, false, found);
    // A keep of 0 wraps to the largest count and so never prunes.
    const uint32_t survivors = keep - 1u;
    if (found.size() > survivors)
    {
        std::vector<std::string> names;
        names.reserve(found.size());
        for (const zarn::FileSearchEntry& entry : found)
            names.push_back(entry.name);
        // The names carry their time stamp, so byte order is age order.
        std::sort(names.begin(), names.end());
        const size_t excess = names.size() - survivors;
        for (size_t i = 0; i < excess; ++i)
            zarn::RemoveFile((backupFolder + names[i]).c_str());
    }

    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d-%H-%M-%S", &local);

    std::string currentLog;
    std::string backupCopy;
    if (zarn::GetFullPath((folder + fileName).c_str(), currentLog) &&
        zarn::GetFullPath((backupFolder + fileName + "_" + stamp + ".txt").c_str(), backupCopy))
        zarn::CopyDiskFile(currentLog.c_str(), backupCopy.c_str());
}

int ReportAssertFailure(const char* expression, int line, const char* file)
{
    // No stack capture is available, so the trace is empty.
    const char* trace = "";
    if (cLogger* logger = gLogger)
        logger->Printf(LogLevel_Error, LogChannel_General, "Assert failure '%s' at %s(%d): Trace follows...\n%s",
                       expression, file, line, trace);
    else
        // Start-up and shutdown assert too; without the main logger the report goes to the engine print.
        zarn::LogPrint("Assert failure '%s' at %s(%d): Trace follows...\n%s", expression, file, line, trace);
    return 0;
}

namespace zarn
{

void DebugBreakIfDebugging()
{
    // Without a debugger SIGTRAP would end the process; the asserting site is meant to carry on.
    if (IsDebuggerAttached())
        raise(SIGTRAP);
}

} // namespace zarn

void LogPrintf(int32_t level, uint32_t channel, const char* format, ...)
{
    cLogger* logger = gLogger;
    if (logger == nullptr)
        return;
    char text[kLineCapacity];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (written >= 0)
        logger->Printf(level, channel, "%s", text);
}
