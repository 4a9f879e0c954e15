/*
 * Fills CommandLineOptions from the program's arguments and renders those arguments for the log
 * with secrets masked. ParseCommandLine sets a few defaults, then Parser walks argv from left to
 * right, with one index serving both the walk and the values that options take. A missing or
 * out-of-range value does not stop the walk but adds a usage line to mMessages. The position of
 * the password value is remembered while parsing, so ArgumentForLog has to be given the same argv
 * that produced its options.
 */
#include "zarn/command_line_options.h"

#include "systemlib/build_info.h"
#include "systemlib/standard_paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

CommandLineOptions gCommandLineOptions;
// Set by -novsync whichever options object is being filled, and not reset by ParseCommandLine, so
// a second parse without the option leaves it on.
bool gNoVSync = false;

namespace
{

constexpr const char* kUsagePrefix = "Invalid parameter provided, please use format: ";
constexpr const char* kPasswordOption = "+password";
constexpr const char* kInlinePasswordOption = "+password=";
constexpr const char* kPasswordMask = "********";
constexpr const char* kConnectLobbyOption = "+connect_lobby";

// Matches the option anywhere in the argument, so "--nosound" counts as "-nosound"; the order of
// tests in ParseArgument depends on this.
bool Contains(const char* argument, const char* option)
{
    return std::strstr(argument, option) != nullptr;
}

// atoi's results without its undefined behaviour on overflow: out-of-range text saturates.
int32_t ReadInt(const char* text)
{
    errno = 0;
    // Reading stops at the first character that is no digit: "12abc" gives 12 and "abc" gives 0.
    // On overflow strtoll returns its own limit, which the tests below still catch.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int32_t>(value);
}

bool IsAbsolutePath(const std::string& path)
{
    // rfind with position 0 can only match at the start, which makes it a prefix test.
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || path.rfind("APP:", 0) == 0;
}

// Makes one pass over the arguments. Run and TakeValue share mIndex, so a value taken by an option
// is stepped over and not parsed as an option itself.
class Parser
{
public:
    Parser(CommandLineOptions& options, int argc, const char* const* argv) : mOptions(options), mArgc(argc), mArgv(argv)
    {
    }

    void Run()
    {
        for (mIndex = 1; mIndex < mArgc; ++mIndex)
        {
            if (mArgv[mIndex] != nullptr)
                ParseArgument(mArgv[mIndex]);
        }
    }

private:
    // The next argument as the option's value, consumed whether or not it is valid; null at the end.
    const char* TakeValue()
    {
        // Stepping past the end makes Run's loop stop. Otherwise whatever follows is taken, even
        // text that looks like an option: "-bind_ip -offline" stores "-offline" as the address and
        // leaves mOffline as it was.
        if (mIndex + 1 >= mArgc)
        {
            ++mIndex;
            return nullptr;
        }
        ++mIndex;
        return mArgv[mIndex];
    }

    void Usage(const char* format)
    {
        mOptions.mMessages += kUsagePrefix;
        mOptions.mMessages += format;
        mOptions.mMessages += "\n";
    }

    // False means out is untouched, which lets callers do follow-up work only after a value was
    // stored.
    bool TakeText(std::string& out, const char* format)
    {
        const char* value = TakeValue();
        if (value == nullptr)
        {
            Usage(format);
            return false;
        }
        out = value;
        return true;
    }

    // There is no range check here: negative numbers pass, and text without digits stores 0.
    void TakeInt(int32_t& out, const char* format)
    {
        const char* value = TakeValue();
        if (value == nullptr)
        {
            Usage(format);
            return;
        }
        out = ReadInt(value);
    }

    // Both bounds are inclusive, and a rejected value leaves out as it was. The check runs on the
    // 32-bit number, so 70000 is refused for a port rather than wrapping to 4464 in the cast.
    void TakeRanged(uint16_t& out, int32_t low, int32_t high, const char* format)
    {
        const char* value = TakeValue();
        const int32_t number = value != nullptr ? ReadInt(value) : 0;
        if (value == nullptr || number < low || number > high)
        {
            Usage(format);
            return;
        }
        out = static_cast<uint16_t>(number);
    }

    // The first matching test wins, and an argument that matches none is ignored without a
    // message. As matching is by substring, an option contained in a longer one must be tested
    // after it: "+connect" stands below "+connect_rowid", "+connect_region" and the like, whose
    // ids would otherwise be stored as the address to connect to. "-port" may stand above
    // "-master_port", which has an underscore before "port" and so does not contain it.
    void ParseArgument(const char* argument)
    {
        CommandLineOptions& o = mOptions;
        if (Contains(argument, "-enable_debug_console"))
            o.mEnableDebugConsole = true;
        else if (Contains(argument, "-sample_menu"))
            TakeText(o.mSampleMenu, "-sample_menu <host|join>");
        else if (Contains(argument, "-sample_walk"))
            o.mSampleWalk = true;
        else if (Contains(argument, "-enable_customcommands"))
            o.mEnableCustomCommands = true;
        else if (Contains(argument, "-backup_log_count"))
            TakeInt(o.mBackupLogCount, "-backup_log_count <count>");
        else if (Contains(argument, "-persistent_storage_root"))
        {
            // TakeText runs first, so the path test sees the new value and is skipped when none
            // was given.
            if (TakeText(o.mPersistentStorageRoot, "-persistent_storage_root <AltPersistentStorageRoot>") &&
                !IsAbsolutePath(o.mPersistentStorageRoot))
            {
                o.mMessages += "[WARNING] It looks like you're passing a relative path to -persistent_storage_root. "
                               "Please use an absolute path.\n";
                // Taken from the folder the game was started in, now: start-up changes the working folder, and
                // mounts made before and after that would otherwise split the storage between two places.
                o.mPersistentStorageRoot = StandardPaths::GetWorkingDirectory() + o.mPersistentStorageRoot;
            }
        }
        else if (Contains(argument, "-nosound"))
            o.mNoSound = true;
        else if (Contains(argument, "+connect_netid") || Contains(argument, "+connect_steamid"))
        {
            const char* value = TakeValue();
            if (value == nullptr || !o.mConnectNetID.FromString(value, std::strlen(value)))
                Usage("+connect_netid <id>");
        }
        else if (Contains(argument, "+connect_rowid"))
            TakeText(o.mConnectRowID, "+connect_rowid <id>");
        else if (Contains(argument, "+connect_region"))
            TakeText(o.mConnectRegion, "+connect_region <id>");
        else if (Contains(argument, kConnectLobbyOption))
            TakeText(o.mConnectLobby, "+connect_lobby <id>");
        else if (Contains(argument, "+connect"))
            TakeText(o.mConnect, "+connect <ip:port>");
        else if (Contains(argument, kPasswordOption))
        {
            // On success mIndex already stands on the value, so the secret's own position is
            // recorded: 2 for "game +password abc".
            if (TakeText(o.mPassword, "+password <password>"))
                o.mPasswordArgument = mIndex;
        }
        else if (Contains(argument, "-bind_ip"))
            TakeText(o.mBindIP, "-bind_ip 123.123.123.123");
        else if (Contains(argument, "-offline"))
            o.mOffline = true;
        else if (Contains(argument, "-disabledatacollection"))
        {
            o.mOffline = true;
            o.mDataCollection = false;
        }
        else if (Contains(argument, "-lan"))
        {
            o.mMessages += "[WARNING] -lan has been deprecated and replaced with -offline\n";
            o.mOffline = true;
        }
        else if (Contains(argument, "-nooverlay"))
            o.mOverlay = false;
        else if (Contains(argument, "-port"))
            TakeRanged(o.mPort, 1024, 65535, "-port <Port 1024 ... 65535>");
        else if (Contains(argument, "-master_port"))
            TakeRanged(o.mMasterPort, 1024, 65535, "-master_port <Port 1024 ... 65535>");
        else if (Contains(argument, "-external_port"))
            TakeRanged(o.mExternalPort, 1024, 65535, "-external_port <Port 1024 ... 65535>");
        else if (Contains(argument, "-steam_master_server_port"))
            TakeRanged(o.mSteamMasterServerPort, 1024, 65535, "-steam_master_server_port <Port 1024 ... 65535>");
        else if (Contains(argument, "-steam_authentication_port"))
            TakeRanged(o.mSteamAuthenticationPort, 1024, 65535, "-steam_authentication_port <Port 1024 ... 65535>");
        else if (Contains(argument, "-tick"))
            TakeRanged(o.mTickRate, 15, 60, "-tick <Tick Rate 15 .. 60>");
        else if (Contains(argument, "-players"))
            TakeRanged(o.mMaxPlayers, 1, 64, "-players <Max Players 1 .. 64>");
        else if (Contains(argument, "-novsync"))
            gNoVSync = true;
        else if (Contains(argument, "-backup_log_period"))
            TakeInt(o.mBackupLogPeriod, "-backup_log_period <seconds>");
        else if (Contains(argument, "-config_dir") || Contains(argument, "-conf_dir"))
            TakeText(o.mConfigDir, "-config_dir <AltConfigDir>");
        else if (Contains(argument, "-use_session_identifier"))
            TakeText(o.mSessionIdentifier, "-use_session_identifier <SessionId>");
        else if (Contains(argument, "-debug_random_data"))
            o.mDebugRandomData = true;
        else if (Contains(argument, "-monitor_parent_process"))
        {
            const char* value = TakeValue();
            if (value == nullptr)
                Usage("-monitor_parent_process <ProcessId>");
            else
                o.mMonitorParentProcess = ParseUInt32(value);
        }
        else if (Contains(argument, "-curl_debug_log"))
            o.mCurlDebugLog = true;
        else if (Contains(argument, "-enable_lua_debugger"))
            o.mEnableLuaDebugger = true;
    }

    // Borrowed, as is mArgv: both must outlive the parser, which ParseCommandLine creates for a
    // single Run.
    CommandLineOptions& mOptions;
    int mArgc;
    const char* const* mArgv;
    int mIndex = 1;
};

} // namespace

void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv, const std::string& productName,
                      const std::string& userDataPath)
{
    // Only these four fields are reset. The others keep what the object held, so a reused object
    // carries options over from an earlier parse.
    options.mNoSound = false;
    options.mPasswordArgument = -1;
    options.mConfigDir = productName;
    options.mPersistentStorageRoot = userDataPath;
    if (argv == nullptr)
        return;
    Parser(options, argc, argv).Run();
}

void ParseCommandLine(int argc, const char* const* argv)
{
    ParseCommandLine(gCommandLineOptions, argc, argv, BuildInfo::GetProductName(), StandardPaths::GetUserDataPath());
}

std::string ArgumentForLog(const CommandLineOptions& options, int argc, const char* const* argv, int index)
{
    // A bad index or a null entry gives an empty string, so callers need no checks of their own.
    if (argv == nullptr || index < 0 || index >= argc || argv[index] == nullptr)
        return std::string();
    // Whatever the parser made of the arguments, the one after a password option is never shown, nor the lobby
    // of an invitation: whoever reads the log could join that game with it.
    const bool followsSecretOption = index >= 1 && argv[index - 1] != nullptr &&
                                     (Contains(argv[index - 1], kPasswordOption) ||
                                      Contains(argv[index - 1], kConnectLobbyOption));
    // mPasswordArgument is -1 when no password was parsed, which equals no index that gets this
    // far.
    if (followsSecretOption || index == options.mPasswordArgument)
        return kPasswordMask;
    // Written as one argument ("+password=VALUE"), the value is the text after the '='.
    const char* argument = argv[index];
    // The copy runs up to and including the '=', so "+password=abc" becomes "+password=********".
    if (const char* inlineValue = std::strstr(argument, kInlinePasswordOption))
        return std::string(argument, inlineValue + std::strlen(kInlinePasswordOption)) + kPasswordMask;
    return argument;
}

std::string JoinArgumentsForLog(const CommandLineOptions& options, int argc, const char* const* argv)
{
    std::string text;
    // Starts at 1 to leave out the program's name. A space follows every argument, the last one
    // too.
    for (int i = 1; i < argc; ++i)
    {
        text += ArgumentForLog(options, argc, argv, i);
        text += ' ';
    }
    return text;
}
