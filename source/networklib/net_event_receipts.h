#pragma once
// What the network managers that are not built yet keep of the events and switches they were handed: each
// receipt is stamped in one process-wide order, so that the order in which the simulation hands an event to
// its managers can be read back.

#include "zarn_net/common/net_event.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct NetEventReceipt
{
    uint32_t mType = NetEventType_None;
    uint64_t mSerial = 0;
};

inline uint64_t NextNetEventReceiptSerial()
{
    static std::atomic<uint64_t> sSerial{0};
    return ++sSerial;
}

class NetEventReceipts
{
public:
    void Add(const NetEvent& event) { mReceipts.push_back({event.mType, NextNetEventReceiptSerial()}); }
    const std::vector<NetEventReceipt>& Get() const { return mReceipts; }

private:
    std::vector<NetEventReceipt> mReceipts;
};
