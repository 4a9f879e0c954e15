#pragma once
// The log shared by every networking object: one instance for the program, handed around by shared pointer.
// Each operation is gated by the engine's network logging options and formats into 4096 bytes:
//   LogSuperVerbose  when SuperVerboseNetwork (0x80) is on,
//   LogVerbose       when VerboseNetwork (0x40) is on,
//   Log              unless every option is off.
// The format must be a literal checked against its arguments where the line is written, so that text from a
// peer or the platform can only ever be an argument. By convention transport lines begin with "[zarn_net] "
// and end with a line feed. No state of its own: any thread may log.

#include "zarn_sys/log_print.h"
#include "zarn_sys/printf_format.h"

#include <cstdint>
#include <type_traits>

enum class NetLogLevel : uint8_t
{
    SuperVerbose,
    Verbose,
    Normal,
};

class NetLogger
{
public:
    static constexpr uint32_t kSuperVerboseOptions = zarn::LoggingOption_SuperVerboseNetwork;
    static constexpr uint32_t kVerboseOptions = zarn::LoggingOption_VerboseNetwork;
    static constexpr uint32_t kNormalOptions = 0x7FFFFFFFu;
    static constexpr size_t kLineCapacity = 4096;

    NetLogger() = default;
    virtual ~NetLogger() = default;
    NetLogger(const NetLogger&) = delete;
    NetLogger& operator=(const NetLogger&) = delete;

    template <typename... Args>
    void LogSuperVerbose(zarn::internal::PrintfFormat<std::type_identity_t<Args>...> format, Args... args)
    {
        if (zarn::IsLoggingOptionEnabled(kSuperVerboseOptions))
            Emit(NetLogLevel::SuperVerbose, format.text, args...);
    }
    template <typename... Args>
    void LogVerbose(zarn::internal::PrintfFormat<std::type_identity_t<Args>...> format, Args... args)
    {
        if (zarn::IsLoggingOptionEnabled(kVerboseOptions))
            Emit(NetLogLevel::Verbose, format.text, args...);
    }
    template <typename... Args>
    void Log(zarn::internal::PrintfFormat<std::type_identity_t<Args>...> format, Args... args)
    {
        if (zarn::IsLoggingOptionEnabled(kNormalOptions))
            Emit(NetLogLevel::Normal, format.text, args...);
    }

    static bool IsEnabled(NetLogLevel level);

protected:
    // Where a line that passed its gate goes: the engine log. Tests listen here.
    virtual void Write(NetLogLevel level, const char* line);

private:
    void Emit(NetLogLevel level, const char* format, ...);
};
