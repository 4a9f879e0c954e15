#pragma once
// How the bundled sample is started as one machine of a network game, for the sample's process tests and its
// network benchmark alike: the options of the machine that hosts a game for friends and of one that joins the
// first friend's game of its menu ("-sample_menu", the menu's keys without a keyboard; the users must be Steam
// friends), and the line the host logs once its game is open. The walk ("-sample_walk") walks the sample's
// fixed path once the other players are there and logs every character's track.

#include <string>
#include <vector>

namespace zarntest
{

enum class SampleRole
{
    Host,
    Joiner,
};

inline std::vector<std::string> SampleGameOptions(SampleRole role, bool walk)
{
    std::vector<std::string> options = {"-sample_menu", role == SampleRole::Host ? "host" : "join"};
    if (walk)
        options.push_back("-sample_walk");
    return options;
}

// The host's interface line once its game is open for others to join.
inline const char* const kSampleHostReady = "Sample: the interface shows 1 player, waiting for a second player";

} // namespace zarntest
