#pragma once
// One named stream of performance-statistics packets, shared between the recorder and its producer.
// A producer writes packets as BeginPacket (which stamps the microseconds since start), fixed-size values
// and half floats, then EndPacket; one thread writes a stream at a time. Writing outside a packet, or
// opening one twice, is reported and ignored, so the stored packets stay well framed.

#include "systemlib/perf_stat_storage.h"
#include "util/logger.h"
#include "zarn_sys/stream.h"

#include <cstdint>
#include <memory>
#include <type_traits>

class PerfStatStream
{
public:
    PerfStatStream(std::unique_ptr<PerfStatStorage> storage, uint32_t fourcc, int32_t version);

    void BeginPacket();
    template <typename V> void Write(const V& value)
    {
        static_assert(std::is_trivially_copyable_v<V>, "packets hold plain values");
        if (!ZARN_ASSERT(m_Open))
            return;
        m_Storage->Write(&value, sizeof(V));
    }
    void WriteHalfFloat(float value);
    void EndPacket();

    bool HasFourCC(uint32_t fourcc) const { return mFourCC == fourcc; }
    bool IsOpen() const { return m_Open; }
    uint32_t GetFourCC() const { return mFourCC; }
    int32_t GetVersion() const { return mVersion; }
    const PerfStatStorage& GetStorage() const { return *m_Storage; }

    // The stream's block of the statistics file: "BLCK", tag, version, payload size, payload.
    void WriteBlock(zarn::Stream& target);

    // 16-bit half float with the mantissa truncated; no sub-normals, and values too large, infinities and
    // NaNs become the largest half (0x7BFF) with their sign.
    static uint16_t ToHalfFloat(float value);

private:
    bool m_Open = false;
    std::unique_ptr<PerfStatStorage> m_Storage;
    uint32_t mFourCC;
    int32_t mVersion;
};
