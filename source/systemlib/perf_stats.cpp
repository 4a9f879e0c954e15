#include "systemlib/perf_stats.h"

#include "systemlib/clock.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"

namespace
{
constexpr char kGuidAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr uint32_t kGuidAlphabetSize = sizeof(kGuidAlphabet) - 1;
} // namespace

PerfStats::PerfStats(const char* outputPath) : mFileName(outputPath != nullptr ? outputPath : "")
{
    RandomEngine random;
    for (size_t i = 0; i < kGuidLength; ++i)
        mGuid += kGuidAlphabet[random.NextInt() % kGuidAlphabetSize];
    LogPrintf(LogLevel_Normal, LogChannel_General, "[PerfStats] Guid=%s", mGuid.c_str());
}

std::shared_ptr<PerfStatStream> PerfStats::CreateStream(uint32_t fourcc, int32_t version, uint64_t capacity)
{
    const auto& stats = mStreams;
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

bool PerfStats::Save()
{
    zarn::StreamPtr file = zarn::OpenWriteStream(mFileName.c_str(), false);
    if (!file)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "[PerfStats] Cannot open '%s' for writing",
                            mFileName.c_str());
        return false;
    }
    file->Write("PERF", 4);
    file->Write(&kFormatVersion, 1);
    file->Write(mGuid.data(), kGuidLength);
    for (const auto& stream : mStreams)
        stream->WriteBlock(*file);
    file->Write("DONE", 4);
    return true;
}
