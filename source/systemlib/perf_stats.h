#pragma once
// The recorder of performance statistics: timestamped packets kept in memory per stream and written on
// request to one binary file:
//   "PERF", format version 1 (one byte), the run's 8-character GUID,
//   per stream in creation order: "BLCK", tag, version (i32), payload size (u64), the packets oldest first,
//   "DONE".
// Numbers are little-endian. Each run's GUID is logged at start, so files and logs can be matched.

#include "systemlib/perf_stat_stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The tag's four characters in memory order.
constexpr uint32_t MakeFourCC(const char (&tag)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24);
}

// Ring sizes of the program's streams, in bytes.
namespace PerfStatRings
{
// "FRTM" version 1: a frame packet takes 22 bytes (prefix, timestamp, six halves).
constexpr uint64_t kFrameTimes = 332800;
// "LUAE" version 1: Lua collector steps.
constexpr uint64_t kLuaCollector = 20480;
// "P2PM" version 2: the network manager's samples.
constexpr uint64_t kPeerToPeer = 50000;
} // namespace PerfStatRings

class PerfStats
{
public:
    static constexpr uint8_t kFormatVersion = 1;
    static constexpr size_t kGuidLength = 8;

    // The output is a virtual path; nothing is written until Save.
    explicit PerfStats(const char* outputPath);
    PerfStats(const PerfStats&) = delete;
    PerfStats& operator=(const PerfStats&) = delete;

    // A ring of capacity bytes, or an unbounded memory stream for 0. Tags are unique.
    std::shared_ptr<PerfStatStream> CreateStream(uint32_t fourcc, int32_t version, uint64_t capacity);
    // The first stream of the tag leaves the recording (its producer may keep it); false when there is none.
    bool RemoveStream(uint32_t fourcc);
    // The first stream of the tag; null when there is none.
    std::shared_ptr<PerfStatStream> FindStream(uint32_t fourcc) const;
    // Writes every stream's current packets; the streams keep them. A packet still being written is left
    // out. False, with a log line, when the file cannot be opened or does not take every byte.
    bool Save();

    const std::string& GetGuid() const { return mGuid; }
    const std::string& GetFileName() const { return mFileName; }

private:
    std::vector<std::shared_ptr<PerfStatStream>> mStreams;
    std::string mFileName;
    std::string mGuid;
};
