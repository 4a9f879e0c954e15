/*
 * Lets tests look at a running machine from outside: its open UDP ports come from the kernel's
 * /proc tables, and its output is sifted for lines that betray a failure.
 */
#include "game_machine.h"

#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace programtest
{

std::vector<uint16_t> GameMachine::UdpPorts() const
{
    namespace fs = std::filesystem;
    std::set<std::string> sockets;
    const fs::path fds = fs::path("/proc") / std::to_string(mProcess.Pid()) / "fd";
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(fds, ec))
    {
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        // For "socket:[12345]", 14 characters long, this keeps the five from position 8, the bare
        // inode "12345".
        if (target.rfind("socket:[", 0) == 0)
            sockets.insert(target.substr(8, target.size() - 9));
    }
    std::vector<uint16_t> ports;
    std::ifstream table(fs::path("/proc") / std::to_string(mProcess.Pid()) / "net" / "udp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream words(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        words >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const size_t colon = local.find(':');
        // The table covers the whole network namespace, so rows of other processes are dropped by
        // inode.
        if (colon == std::string::npos || sockets.count(inode) == 0)
            continue;
        // The port is hexadecimal: "0100007F:1F90" gives 8080.
        ports.push_back(uint16_t(std::strtoul(local.c_str() + colon + 1, nullptr, 16)));
    }
    return ports;
}

std::vector<std::string> TroubleLines(const std::string& text, bool withAssetChecks)
{
    static const char* const kTrouble[] = {"Assert Failed", "AddressSanitizer", "LeakSanitizer", "runtime error:",
                                           "Script error",  "LUA ERROR",        "attempt to",    "Assert failure"};
    // Leaving out the asset checks drops just the last entry, so "Assert failure" must stay at the
    // end of the table.
    const size_t kinds = withAssetChecks ? std::size(kTrouble) : std::size(kTrouble) - 1;
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        for (size_t kind = 0; kind < kinds; ++kind)
            if (line.find(kTrouble[kind]) != std::string::npos)
            {
                found.push_back(line);
                // A line matching several kinds is reported once.
                break;
            }
    return found;
}

} // namespace programtest
