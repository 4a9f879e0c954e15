#pragma once
// Finds a connection's lost packets from the peer's acknowledgements. A number marked missing and not
// acknowledged within three ticks (send cycles) is declared lost, once; entries older than 100 ticks are
// forgotten.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class LostPacketTracker
{
public:
    static constexpr uint64_t kLostAge = 3;
    static constexpr uint64_t kForgetAge = 100;

    // False when the number was received before; otherwise it is no longer missing.
    bool MarkReceived(uint16_t sequence);
    // Nothing for a number received or already missing.
    void MarkMissing(uint16_t sequence);
    // Appends the numbers that became lost this tick, in ascending order, then moves on one tick.
    void Update(std::vector<uint16_t>& lost);

    size_t GetMissingCount() const { return mMissing.size(); }
    size_t GetReceivedCount() const { return mReceived.size(); }

private:
    std::map<uint16_t, uint64_t> mReceived;
    std::map<uint16_t, uint64_t> mMissing;
    uint64_t mTick = 0;
};
