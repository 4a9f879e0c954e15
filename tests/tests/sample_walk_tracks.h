#pragma once
// The tracks the sample logs while its characters walk the fixed path ("-sample_walk"): each machine's own
// character ("Sample: track own <step> <x> <z>") and every other character it shows ("Sample: track remote
// <EntityID> <step> <x> <z> <animation>"), and how a remote track matches its owner's.

#include "game_machine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace programtest
{

struct WalkTrackPoint
{
    int step = 0;
    double x = 0;
    double z = 0;
    bool walking = false;
};

// The own track by step (the first line of each).
inline std::map<int, WalkTrackPoint> OwnWalkTrack(GameMachine& machine)
{
    std::map<int, WalkTrackPoint> track;
    for (const std::string& line : machine.Lines())
    {
        const size_t at = line.find("Sample: track own ");
        WalkTrackPoint point;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Sample: track own %d %lf %lf", &point.step, &point.x, &point.z) == 3)
            track.emplace(point.step, point);
    }
    return track;
}

// The remote track of one character, or of every other character with an entity of -1.
inline std::vector<WalkTrackPoint> RemoteWalkTrack(GameMachine& machine, int entity = -1)
{
    std::vector<WalkTrackPoint> track;
    for (const std::string& line : machine.Lines())
    {
        const size_t at = line.find("Sample: track remote ");
        WalkTrackPoint point;
        int id = 0;
        char animation[8] = {};
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Sample: track remote %d %d %lf %lf %7s", &id, &point.step, &point.x,
                        &point.z, animation) == 5 &&
            (entity < 0 || id == entity))
        {
            point.walking = std::string(animation) == "walk";
            track.push_back(point);
        }
    }
    return track;
}

// Each remote point of the walk (steps 10 up to the path's end) must be a point of the owner's track within 0.1
// units, at a step near the one the owner sent with its state. The step travels in the scripts' state, which the
// owner writes once a frame while the track's entries are written every tick, so on a loaded machine it may
// trail by a frame's ticks: most points lie within six steps (withinSix counts them), none beyond twelve. The
// points that lie off, for the failure message.
inline std::vector<std::string> WalkTrackMisfits(const std::map<int, WalkTrackPoint>& owner,
                                                 const std::vector<WalkTrackPoint>& remote, int pathTicks,
                                                 size_t& checked, size_t& withinSix)
{
    std::vector<std::string> misfits;
    checked = 0;
    withinSix = 0;
    for (const WalkTrackPoint& point : remote)
    {
        if (point.step < 10 || point.step >= pathTicks)
            continue;
        ++checked;
        int nearest = -1;
        for (int step = point.step - 12; step <= point.step + 12; ++step)
        {
            const auto found = owner.find(step);
            if (found != owner.end() && std::hypot(found->second.x - point.x, found->second.z - point.z) <= 0.1 &&
                (nearest < 0 || std::abs(step - point.step) < nearest))
                nearest = std::abs(step - point.step);
        }
        if (nearest < 0)
            misfits.push_back(std::to_string(point.step) + " " + std::to_string(point.x) + " " +
                              std::to_string(point.z));
        else if (nearest <= 6)
            ++withinSix;
    }
    return misfits;
}

} // namespace programtest
