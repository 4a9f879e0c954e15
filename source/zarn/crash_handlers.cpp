#include "zarn/crash_handlers.h"

#include "zarn/callstack.h"
#include "zarn/crash_context.h"
#include "zarn/game_callbacks.h"
#include "zarn/window_state.h"
#include "zarn_sys/log_print.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace
{

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Long enough for the reporter to be started, short enough that a handler stuck on a lock still ends.
constexpr unsigned kFilterTimeLimitSeconds = 30;
constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr size_t kStackTextSize = 8192;

// The thread running the filter; 0 before any crash, kFilterDone once it has run for a crash the process
// survives (an allocation failure).
constexpr long kFilterDone = -1;
std::atomic<long> sFilterThread{0};

char sDumpFolder[1024] = {};
char sProduct[128] = {};
alignas(16) char sAlternateStack[kAlternateStackSize];
char sStackText[kStackTextSize];
char sDumpPath[512];

long CurrentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

[[noreturn]] void DieBySignal(int signalNumber)
{
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signalNumber);
    // Only reached when the signal does not end a process (it cannot for these, short of a tracer).
    _exit(128 + signalNumber);
}

void CopyText(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context)
{
    if (signalNumber == SIGABRT)
        zarn::LogPrint("\n!!!\nabort() was called\n!!!\n\n");
    zarn::CrashInfo crash;
    crash.signal = signalNumber;
    crash.code = info != nullptr ? info->si_code : 0;
    crash.address = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    crash.context = context;
    zarn::CrashExceptionFilter(&crash);
    DieBySignal(signalNumber);
}

zarn::CrashInfo CallerCrashInfo(void* returnAddress)
{
    zarn::CrashInfo crash;
    crash.address = reinterpret_cast<uintptr_t>(returnAddress);
    return crash;
}

[[noreturn]] void OnTerminate()
{
    zarn::LogPrint("\n!!!\nterminate() was called\n!!!\n\n");
    const zarn::CrashInfo crash = CallerCrashInfo(__builtin_return_address(0));
    zarn::CrashExceptionFilter(&crash);
    // A failure, never a clean exit.
    DieBySignal(SIGABRT);
}

void OnAllocationFailure()
{
    // The size is not handed to a standard new handler.
    zarn::LogPrint("\n!!!\nnew error handler called. size %d\n!!!\n\n", 0);
    const zarn::CrashInfo crash = CallerCrashInfo(__builtin_return_address(0));
    zarn::CrashExceptionFilter(&crash);
    // The process goes on: later crashes end it at once, without a second report.
    alarm(0);
    sFilterThread.store(kFilterDone);
    // Returning would make operator new call us again forever; the allocation fails instead.
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

void InstallSignalHandlers()
{
    stack_t alternate = {};
    alternate.ss_sp = sAlternateStack;
    alternate.ss_size = sizeof(sAlternateStack);
    sigaltstack(&alternate, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // The other fatal signals wait while one is handled; the guard covers what still gets through.
    for (int signalNumber : kFatalSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int signalNumber : kFatalSignals)
        sigaction(signalNumber, &action, nullptr);
}

[[noreturn]] void OnPureCall(void* returnAddress)
{
    zarn::LogPrint("\n!!!\npurecall error called\n!!!\n\n");
    const zarn::CrashInfo crash = CallerCrashInfo(returnAddress);
    zarn::CrashExceptionFilter(&crash);
    DieBySignal(SIGABRT);
}

} // namespace

namespace zarninternal
{

void InstallCrashHandlers()
{
    // Loaded now: the first capture would otherwise allocate inside a crash.
    zarn::InitCallstackCapture();
    // The per-user folder is not known yet: until the game names it, a dump goes to the working folder.
    CopyText(sProduct, sizeof(sProduct), zarn::CB_GetAppName());
    InstallSignalHandlers();
    std::set_terminate(OnTerminate);
    std::set_new_handler(OnAllocationFailure);
    SetPureCallHandler(&OnPureCall);
}

void UpdateCrashReportPaths()
{
    CopyText(sDumpFolder, sizeof(sDumpFolder), zarn::CB_GetUserDataPath().c_str());
    CopyText(sProduct, sizeof(sProduct), zarn::CB_GetAppName());
}

} // namespace zarninternal

namespace zarn
{

int32_t CrashExceptionFilter(const CrashInfo* info)
{
    const long self = CurrentThreadId();
    long expected = 0;
    if (!sFilterThread.compare_exchange_strong(expected, self))
    {
        // Another thread crashed meanwhile: its report comes first, and it ends the process (or, when the
        // process survives its crash, this thread ends it below).
        if (expected != self && expected != kFilterDone)
        {
            const timespec pause{0, 10 * 1000 * 1000};
            while (sFilterThread.load() > 0)
                nanosleep(&pause, nullptr);
        }
        // A crash inside the filter, or after it ran: no second report, the process ends now.
        DieBySignal(info != nullptr && info->signal != 0 ? info->signal : SIGABRT);
    }
    alarm(kFilterTimeLimitSeconds);

    LogPrint("Crash!\n");
    WriteCrashMinidump(info, sDumpFolder, sProduct, sDumpPath, sizeof(sDumpPath));
    sStackText[0] = '\0';
    PrintCallstack(sStackText, sizeof(sStackText));
    const char* context = GetCrashContext();
    if (context[0] != '\0')
        LogPrint("%s\n", context);
    RequestVideoMode(0);
    LaunchCrashReporter(sStackText, sDumpPath);
    return 1;
}

} // namespace zarn
