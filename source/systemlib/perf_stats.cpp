/*
 * Records named streams of performance packets and writes them all to one file on request. The
 * constructor draws the run's GUID, CreateStream hands a producer a stream that mStreams also
 * keeps, and Save walks mStreams and lets each stream append its own block. A stream therefore
 * lives as long as either its producer or the list holds it, and its place in the list is its
 * place in the file.
 */
#include "systemlib/perf_stats.h"

#include "systemlib/clock.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/memory_stream.h"

namespace
{
constexpr char kGuidAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The minus one drops the literal's closing zero, leaving 26 + 10 = 36 characters with indices 0
// to 35.
constexpr uint32_t kGuidAlphabetSize = sizeof(kGuidAlphabet) - 1;
} // namespace

PerfStats::PerfStats(const char* outputPath) : mFileName(outputPath != nullptr ? outputPath : "")
{
    RandomEngine random;
    // The remainder keeps the index inside the alphabet: a draw of 75 gives 75 % 36 = 3, the
    // letter D.
    for (size_t i = 0; i < kGuidLength; ++i)
        mGuid += kGuidAlphabet[random.NextInt() % kGuidAlphabetSize];
    LogPrintf(LogLevel_Normal, LogChannel_General, "[PerfStats] Guid=%s", mGuid.c_str());
}

std::shared_ptr<PerfStatStream> PerfStats::CreateStream(uint32_t fourcc, int32_t version, uint64_t capacity)
{
    const auto& stats = mStreams;
    // FindStream and RemoveStream stop at the first match, so a second stream with the same tag
    // would stay hidden behind the first.
    for (size_t i = 0; i < stats.size(); ++i)
        ZARN_ASSERT(!stats[i]->HasFourCC(fourcc));

    std::unique_ptr<PerfStatStorage> storage;
    if (capacity != 0)
        storage = std::make_unique<PerfStatRingStorage>(capacity);
    else
        storage = std::make_unique<PerfStatMemoryStorage>();
    auto stream = std::make_shared<PerfStatStream>(std::move(storage), fourcc, version);
    mStreams.push_back(stream);
    return stream;
}

bool PerfStats::RemoveStream(uint32_t fourcc)
{
    for (auto at = mStreams.begin(); at != mStreams.end(); ++at)
    {
        if ((*at)->HasFourCC(fourcc))
        {
            // Erasing invalidates the iterator, so the loop must end here. The streams behind it
            // move up and keep their order.
            mStreams.erase(at);
            return true;
        }
    }
    return false;
}

std::shared_ptr<PerfStatStream> PerfStats::FindStream(uint32_t fourcc) const
{
    for (const std::shared_ptr<PerfStatStream>& stream : mStreams)
        if (stream->HasFourCC(fourcc))
            return stream;
    return nullptr;
}

bool PerfStats::Save()
{
    zarn::StreamPtr file = zarn::OpenWriteStream(mFileName.c_str(), false);
    if (!file)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "[PerfStats] Cannot open '%s' for writing", mFileName.c_str());
        return false;
    }
    // Put together in memory first, so that one write tells whether the file took all of it.
    zarn::MemoryStream contents;
    // The explicit lengths leave out the literals' closing zeros. Without streams the file is 4 +
    // 1 + 8 + 4 = 17 bytes.
    contents.Write("PERF", 4);
    contents.Write(&kFormatVersion, 1);
    contents.Write(mGuid.data(), kGuidLength);
    for (const auto& stream : mStreams)
        stream->WriteBlock(contents);
    contents.Write("DONE", 4);
    const uint64_t length = static_cast<uint64_t>(contents.GetLength());
    const uint64_t written = file->Write(contents.GetData(), length);
    // What the buffers still hold can be refused only as they empty.
    const bool flushed = file->Flush();
    // If only the flush failed, the log line shows two equal byte counts.
    if (written != length || !flushed)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "[PerfStats] Writing '%s' failed (%llu of %llu bytes)",
                  mFileName.c_str(), static_cast<unsigned long long>(written), static_cast<unsigned long long>(length));
        return false;
    }
    return true;
}
