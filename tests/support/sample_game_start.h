#pragma once
// How the bundled sample is started as one machine of a network game, for the sample's process tests and its
// network benchmark alike: the options of the machine that hosts the game and of one that joins it, and the
// line each logs once it is ready. The walk ("-sample_walk") walks the sample's fixed path once the other
// players are there and logs every character's track.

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
    std::vector<std::string> options = {role == SampleRole::Host ? "-sample_host" : "-sample_join"};
    if (walk)
        options.push_back("-sample_walk");
    return options;
}

// The host's interface line once its game is open for others to join.
inline const char* const kSampleHostReady = "Sample: the interface shows 1 player, waiting for a second player";

} // namespace zarntest
