/*
 * Ages every number by its distance from a shared tick that only Update advances, while the two
 * mark methods just add and remove entries.
 */
#include "zarn_net/connectionmanager/connection/lost_packet_tracker.h"

bool LostPacketTracker::MarkReceived(uint16_t sequence)
{
    if (!mReceived.emplace(sequence, mTick).second)
        return false;
    mMissing.erase(sequence);
    return true;
}

void LostPacketTracker::MarkMissing(uint16_t sequence)
{
    if (mReceived.count(sequence) != 0)
        return;
    mMissing.emplace(sequence, mTick);
}

void LostPacketTracker::Update(std::vector<uint16_t>& lost)
{
    for (auto entry = mMissing.begin(); entry != mMissing.end();)
    {
        const uint64_t age = mTick - entry->second;
        if (age > kForgetAge)
        {
            entry = mMissing.erase(entry);
            continue;
        }
        // A number marked at tick 5 has age 0, 1 and 2 in the next three updates and is reported
        // by the fourth, at tick 8. Testing for equality keeps later updates from reporting it
        // again while it stays in the map.
        if (age == kLostAge)
            lost.push_back(entry->first);
        ++entry;
    }
    for (auto entry = mReceived.begin(); entry != mReceived.end();)
        entry = mTick - entry->second > kForgetAge ? mReceived.erase(entry) : std::next(entry);
    ++mTick;
}
