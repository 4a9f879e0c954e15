// The program options: what each argument list leaves in the record and which usage messages it collects,
// and how passwords are kept out of the echoed command line.

#include "zarn/command_line_options.h"

#include "systemlib/standard_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// The expected messages are this opening plus the option's format and a newline. They are compared
// whole, so a changed space or word in the parser's text fails the cases.
const std::string kUsage = "Invalid parameter provided, please use format: ";
const std::string kRelativeRootWarning =
    "[WARNING] It looks like you're passing a relative path to -persistent_storage_root. Please use an absolute "
    "path.\n";

CommandLineOptions Parse(const std::vector<std::string>& args)
{
    // Index 0 stands for the program's name, as in main, so the first real argument has index 1.
    // Positions kept in the record count the same way.
    std::vector<const char*> argv{"quorlan"};
    // The loop takes each argument by reference because argv stores only pointers to the
    // characters. With a copy per turn, the pointers would dangle before the parse.
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    CommandLineOptions options;
    // The last two arguments are the defaults for the config folder and the storage root. The
    // Defaults case finds both unchanged in mConfigDir and mPersistentStorageRoot.
    ParseCommandLine(options, static_cast<int>(argv.size()), argv.data(), "Quorlan", "/home/p/.local/share/Mure/Q/");
    return options;
}

struct ParseCase
{
    const char* name;
    std::vector<std::string> args;
    std::string messages;
    std::function<void(const CommandLineOptions&)> check;
};

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseCommandLineTest, FillsTheRecordAndCollectsUsageMessages)
{
    const ParseCase& c = GetParam();
    const CommandLineOptions options = Parse(c.args);
    EXPECT_EQ(options.mMessages, c.messages);
    // Calling an empty std::function throws, so a case that leaves its check out is judged by its
    // messages alone.
    if (c.check)
        c.check(options);
}

// The message constants must stay above this table: objects of one translation unit are
// initialised in the order they are defined, and the rows join those strings at start-up. In the
// huge number row, 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, a valid player count, so
// it must be refused before any narrowing.
const ParseCase kParseCases[] = {
    {"Defaults",
     {},
     "",
     [](const CommandLineOptions& o)
     {
         EXPECT_EQ(o.mBackupLogCount, 10);
         EXPECT_EQ(o.mConfigDir, "Quorlan");
         EXPECT_EQ(o.mPersistentStorageRoot, "/home/p/.local/share/Mure/Q/");
         EXPECT_TRUE(o.mOverlay);
         EXPECT_TRUE(o.mDataCollection);
         EXPECT_FALSE(o.mNoSound);
     }},
    {"PortBelowRangeIsRefusedAndItsValueNotReadAsAnOption",
     {"-port", "80", "-nosound"},
     kUsage + "-port <Port 1024 ... 65535>\n",
     [](const CommandLineOptions& o)
     {
         // The refused 80 leaves the port at 0 and is still consumed as the value of -port, so the
         // parse goes on at -nosound.
         EXPECT_EQ(o.mPort, 0);
         EXPECT_TRUE(o.mNoSound);
     }},
    {"PortRangeIsInclusive",
     {"-port", "1024", "-master_port", "65535", "-external_port", "65536"},
     kUsage + "-external_port <Port 1024 ... 65535>\n",
     [](const CommandLineOptions& o)
     {
         // Both ends of 1024 to 65535 are accepted, while 65536, one past the end, leaves its port
         // at 0 and adds the only message.
         EXPECT_EQ(o.mPort, 1024);
         EXPECT_EQ(o.mMasterPort, 65535);
         EXPECT_EQ(o.mExternalPort, 0);
     }},
    {"TickAboveRange",
     {"-tick", "61"},
     kUsage + "-tick <Tick Rate 15 .. 60>\n",
     [](const CommandLineOptions& o) { EXPECT_EQ(o.mTickRate, 0); }},
    {"TickNotANumber",
     {"-tick", "fast", "-tick", "15"},
     kUsage + "-tick <Tick Rate 15 .. 60>\n",
     [](const CommandLineOptions& o) { EXPECT_EQ(o.mTickRate, 15); }},
    {"HugeNumberDoesNotWrapIntoRange",
     {"-players", "4294967297"},
     kUsage + "-players <Max Players 1 .. 64>\n",
     [](const CommandLineOptions& o) { EXPECT_EQ(o.mMaxPlayers, 0); }},
    {"PlayersWithoutAValueEndsTheParse",
     {"-offline", "-players"},
     kUsage + "-players <Max Players 1 .. 64>\n",
     [](const CommandLineOptions& o)
     {
         // The missing value costs only its own option; what was read before it stays in the
         // record.
         EXPECT_TRUE(o.mOffline);
         EXPECT_EQ(o.mMaxPlayers, 0);
     }},
    {"LanIsDeprecatedForOffline",
     {"-lan"},
     "[WARNING] -lan has been deprecated and replaced with -offline\n",
     [](const CommandLineOptions& o) { EXPECT_TRUE(o.mOffline); }},
    {"DisableDataCollection",
     {"-disabledatacollection"},
     "",
     [](const CommandLineOptions& o)
     {
         // This switch does two things: it turns data collection off and also puts the program
         // offline.
         EXPECT_TRUE(o.mOffline);
         EXPECT_FALSE(o.mDataCollection);
     }},
    {"ConnectRegionIsNotConnect",
     {"+connect_region", "eu", "+connect", "10.0.0.1:1234"},
     "",
     [](const CommandLineOptions& o)
     {
         // The shorter option is a prefix of the longer one, so a match by prefix could take "eu"
         // as the address to connect to.
         EXPECT_EQ(o.mConnectRegion, "eu");
         EXPECT_EQ(o.mConnect, "10.0.0.1:1234");
     }},
    {"SubstringMatchSwitchesSoundOff",
     {"--nosound-please", "x-nooverlayx"},
     "",
     [](const CommandLineOptions& o)
     {
         // These switches are found anywhere inside an argument: "--nosound-please" contains
         // "-nosound" and "x-nooverlayx" contains "-nooverlay".
         EXPECT_TRUE(o.mNoSound);
         EXPECT_FALSE(o.mOverlay);
     }},
    {"RelativeStorageRootIsMadeAbsoluteWithAWarning",
     {"-persistent_storage_root", "saves_here"},
     kRelativeRootWarning,
     [](const CommandLineOptions& o)
     { EXPECT_EQ(o.mPersistentStorageRoot, StandardPaths::GetWorkingDirectory() + "saves_here"); }},
    {"AbsoluteAndAppStorageRoots",
     {"-persistent_storage_root", "/srv/q", "-persistent_storage_root", "APP:q"},
     "",
     [](const CommandLineOptions& o) { EXPECT_EQ(o.mPersistentStorageRoot, "APP:q"); }},
    {"BackupLogCountZeroAndMissing",
     {"-backup_log_count", "0", "-backup_log_count"},
     kUsage + "-backup_log_count <count>\n",
     [](const CommandLineOptions& o) { EXPECT_EQ(o.mBackupLogCount, 0); }},
    {"ConnectNetIdParsesOrComplains",
     {"+connect_steamid", "76561197960287930", "+connect_netid", "Q:123"},
     kUsage + "+connect_netid <id>\n",
     [](const CommandLineOptions& o)
     {
         // The first id parses and the second, "Q:123", does not. The failure adds a message but
         // leaves the earlier id in place.
         EXPECT_EQ(o.mConnectNetID.mType, NetIDType_Steam);
         EXPECT_EQ(o.mConnectNetID.mSteamID, 76561197960287930ull);
         EXPECT_EQ(o.mConnectNetID.ToString(), "76561197960287930");
     }},
    {"ParentProcessThroughAStringStream",
     {"-monitor_parent_process", "  4242abc", "-config_dir", "cfg"},
     "",
     [](const CommandLineOptions& o)
     {
         // Reading through a stream skips the leading blanks and stops at the first character that
         // is no digit, so "  4242abc" gives 4242 and no message.
         EXPECT_EQ(o.mMonitorParentProcess, 4242u);
         EXPECT_EQ(o.mConfigDir, "cfg");
     }},
    {"PasswordIsKeptWithItsPosition",
     {"-offline", "+password", "hunter2"},
     "",
     [](const CommandLineOptions& o)
     {
         EXPECT_EQ(o.mPassword, "hunter2");
         // Counted with the program's name at 0: -offline is 1, +password is 2 and the password
         // itself is 3. The position is that of the value, not of the option.
         EXPECT_EQ(o.mPasswordArgument, 3);
     }},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLineTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The arguments after the program's name, parsed as the program parses them.
struct ParsedLine
{
    // argv points into the strings of args and Echo reads them again later, so args must outlive
    // this object.
    explicit ParsedLine(const std::vector<std::string>& args)
    {
        argv.push_back("quorlan");
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
        ParseCommandLine(options, Count(), argv.data(), "Quorlan", "/tmp/");
    }
    int Count() const { return static_cast<int>(argv.size()); }
    // The echo gets the same list that was parsed, since a position kept in the options means
    // nothing for another list.
    std::string Echo() const { return JoinArgumentsForLog(options, Count(), argv.data()); }

    std::vector<const char*> argv;
    CommandLineOptions options;
};

TEST(CommandLineEchoTest, APasswordOrAnInvitationsLobbyIsMaskedWhereverItStands)
{
    const struct
    {
        std::vector<std::string> args;
        std::string secret;
    } cases[] = {
        {{"+password", "hunter2"}, "hunter2"},
        {{"-offline", "-nosound", "+password", "s3cret"}, "s3cret"},
        // The value of a password option written inside a longer argument.
        {{"x+passwordx", "inside"}, "inside"},
        // Last in the list: nothing follows to mask, nothing leaks.
        {{"-offline", "+password"}, ""},
        // Taken as another option's value by the parser, still never shown.
        {{"-port", "+password", "leaked?"}, "leaked?"},
        // The lobby an invitation joins.
        {{"+connect_lobby", "109775240917090305"}, "109775240917090305"},
        {{"-sample_walk", "+connect_lobby", "42", "-nosound"}, "42"},
    };
    for (const auto& c : cases)
    {
        const ParsedLine line(c.args);
        const std::string echoed = line.Echo();
        // Searching for an empty string succeeds at position 0, so the check below would fail for
        // the case without a secret.
        if (!c.secret.empty())
        {
            EXPECT_EQ(echoed.find(c.secret), std::string::npos) << echoed;
        }
        for (int i = 1; i < line.Count(); ++i)
        {
            const std::string shown = ArgumentForLog(line.options, line.Count(), line.argv.data(), i);
            // This compares text, as one side is a std::string. Whatever is not the secret must
            // come back unchanged, which keeps the masking from hiding too much.
            if (line.argv[i] != c.secret)
            {
                EXPECT_EQ(shown, line.argv[i]);
            }
        }
    }
}

TEST(CommandLineEchoTest, APasswordWrittenIntoItsOptionIsMaskedToo)
{
    // The expected text leaves out the program's name and has a space after each argument, the
    // last included. The mask is eight stars whatever the length of the value, even for the empty
    // one in "+password=".
    const struct
    {
        std::vector<std::string> args;
        std::string echoed;
    } cases[] = {
        // The parser still takes the next argument as the password, so that one stays masked as well.
        {{"+password=inline-secret", "-password", "shown"}, "+password=******** ******** shown "},
        {{"-offline", "x+password=inline-secret"}, "-offline x+password=******** "},
        {{"+password=", "next"}, "+password=******** ******** "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsedLine(c.args).Echo(), c.echoed);
}

} // namespace
