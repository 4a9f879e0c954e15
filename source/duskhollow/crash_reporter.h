#pragma once
// Starting the external crash reporter after a crash. The reporter is a program beside the executable
// ("CrashReporter"); it gets the report's facts as options, the texts that come from scripts, mods or other
// players Base64-encoded like every path, and the login token on its standard input, never on its command
// line.

#include <string>
#include <vector>

// What one report carries.
struct CrashReport
{
    std::string versionText;
    std::string configuration;
    std::string betaName;
    std::string dumpPath;
    std::string logPath;      // empty: none
    std::string saveDataPath; // empty: none
    std::string callstack;
    bool hasLuaError = false;
    std::string luaError;
    bool hasUser = false;
    std::string userName;
    std::string loginToken; // empty: none
};

struct CrashReporterLaunch
{
    std::vector<std::string> arguments; // after the program name
    std::string standardInput;
};

// The reporter's options in their fixed order: -r -b -h -d [-l] [-s] [-c] [-e] [-u] [-t].
CrashReporterLaunch BuildCrashReporterLaunch(const CrashReport& report);

// Whether the game data were changed (then no report is sent): the game's answer while it exists; without
// it, a "scripts" folder in the working folder, packages of other sizes than the build's, or the debug
// console or custom commands switched on.
bool IsGameDataModified();

// The reporter beside the running program.
std::string GetCrashReporterPath();

// Starts the program in a process group of its own with the arguments; its standard input is a pipe that
// gets the text and is then closed, and it inherits no other descriptor of ours. posix_spawn's result (0
// on success).
int SpawnCrashReporter(const std::string& program, const CrashReporterLaunch& launch);
