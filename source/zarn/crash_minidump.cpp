/*
 * Turns a crash into a small text dump on disk. WriteCrashMinidump tries paths from
 * BuildMinidumpPath until one opens as a new file, then WriteDump sends the sections through a
 * DumpWriter and the caller gets the path back. Each line goes to the descriptor as soon as it is
 * formatted, with no buffer kept between lines, so what was written before a second fault stays in
 * the file.
 */
#include "zarn/crash_minidump.h"

#include "zarn/callstack.h"
#include "zarn_sys/log_print.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{

// Counts characters without the terminating zero, so path buffers are declared one byte larger.
constexpr size_t kMaxPathLength = 259;
constexpr uint32_t kMaxAttempts = 100;

class DumpWriter
{
public:
    explicit DumpWriter(int fd) : mFd(fd) {}

    // Formats one line on the stack and writes it out. A text of 512 characters or more is cut to
    // 511, which also loses its newline. The attribute counts the hidden object pointer as
    // argument 1, hence 2 and 3.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[512];
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        if (written <= 0)
            return;
        size_t length = static_cast<size_t>(written) < sizeof(line) ? static_cast<size_t>(written) : sizeof(line) - 1;
        const char* at = line;
        while (length > 0)
        {
            // A write may take only part of the line, so the loop goes on from where it stopped.
            // An interrupted call is repeated; another error drops the rest of this line and later
            // lines still try.
            const ssize_t done = ::write(mFd, at, length);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return;
            at += done;
            length -= static_cast<size_t>(done);
        }
    }

private:
    int mFd;
};

// Only x86-64 has a register table; elsewhere, or without a signal context, the section is left
// out. The width 18 covers "0x" and 16 digits, so 0x1000 prints as 0x0000000000001000.
void WriteRegisters(DumpWriter& out, const void* context)
{
#if defined(__x86_64__)
    if (context == nullptr)
        return;
    const ucontext_t& uc = *static_cast<const ucontext_t*>(context);
    static const struct
    {
        const char* name;
        int index;
    } kRegisters[] = {
        {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},
        {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
        {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15}, {"efl", REG_EFL},
    };
    out.Line("registers:\n");
    for (const auto& reg : kRegisters)
        out.Line("  %s %#018" PRIx64 "\n", reg.name, static_cast<uint64_t>(uc.uc_mcontext.gregs[reg.index]));
#else
    (void)out;
    (void)context;
#endif
}

// A null info still gives a dump with time, ids, stack and modules. Stack addresses are raw:
// subtracting the base of the module that holds one gives its offset, as 0x401234 in a module at
// 0x400000 gives 0x1234.
void WriteDump(int fd, const zarn::CrashInfo* info)
{
    DumpWriter out(fd);
    out.Line("ZARN CRASH DUMP 1\n");
    out.Line("time: %" PRId64 "\n", static_cast<int64_t>(std::time(nullptr)));
    out.Line("process: %d\n", static_cast<int>(getpid()));
    out.Line("thread: %ld\n", static_cast<long>(syscall(SYS_gettid)));
    if (info != nullptr)
    {
        out.Line("signal: %d\n", info->signal);
        out.Line("code: %d\n", info->code);
        out.Line("address: %#018" PRIx64 "\n", info->address);
        WriteRegisters(out, info->context);
    }

    uint64_t addresses[zarn::kCallstackDepth];
    const uint32_t captured = zarn::CaptureCallstack(addresses, zarn::kCallstackDepth);
    out.Line("stack:\n");
    for (uint32_t i = 0; i < captured && addresses[i] != 0; ++i)
        out.Line("  %#018" PRIx64 "\n", addresses[i]);

    // Static storage keeps the module table off the crashing thread's stack.
    static zarn::ModuleRecord sModules[zarn::kMaxModules];
    const uint32_t moduleCount = zarn::EnumerateModules(sModules, zarn::kMaxModules);
    out.Line("modules:\n");
    for (uint32_t i = 0; i < moduleCount; ++i)
        out.Line("  %#018" PRIx64 " %#010x %s\n", sModules[i].base, sModules[i].size, sModules[i].name);
}

} // namespace

namespace zarn
{

// Folder and product are joined as they come, so the folder must end in its separator. "/tmp/",
// "Game" and 1700000000 give "/tmp/Game_CRASH_000001700000000.dmp", and attempt 2 ends in
// "_2.dmp". The result is false too when the text does not fit the caller's buffer, which then
// holds the cut text.
bool BuildMinidumpPath(char* out, size_t size, const char* folder, const char* product, int64_t unixTime,
                       uint32_t attempt)
{
    if (out == nullptr || size == 0)
        return false;
    char name[kMaxPathLength + 1];
    const int seconds = static_cast<int>(static_cast<uint32_t>(unixTime));
    const int written = attempt == 0 ? std::snprintf(name, sizeof(name), "%s%s_CRASH_%015d.dmp", folder ? folder : "",
                                                     product ? product : "", seconds)
                                     : std::snprintf(name, sizeof(name), "%s%s_CRASH_%015d_%u.dmp",
                                                     folder ? folder : "", product ? product : "", seconds, attempt);
    std::snprintf(out, size, "%s", written >= 0 ? name : "");
    return written >= 0 && static_cast<size_t>(written) <= kMaxPathLength && static_cast<size_t>(written) < size;
}

void WriteCrashMinidump(const CrashInfo* info, const char* folder, const char* product, char* outPath, size_t outSize)
{
    if (outPath == nullptr || outSize == 0)
        return;
    outPath[0] = '\0';
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    char path[kMaxPathLength + 1] = {};
    int fd = -1;
    // Two crashes in one second (a restarted game crashing at once) keep both dumps.
    for (uint32_t attempt = 0; attempt < kMaxAttempts && fd < 0; ++attempt)
    {
        BuildMinidumpPath(path, sizeof(path), folder, product, now, attempt);
        // O_EXCL makes the open fail with EEXIST when the file is there, and only that error moves
        // on to the next attempt number; a missing folder or denied access ends the search at
        // once.
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        LogPrint("Cannot write Crash Minidump, as the file %s could not be opened.\n", path);
        return;
    }
    WriteDump(fd, info);
    ::close(fd);
    LogPrint("Crash Minidump written to %s.\n", path);
    std::snprintf(outPath, outSize, "%s", path);
}

} // namespace zarn
