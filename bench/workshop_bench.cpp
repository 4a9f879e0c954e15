// Mod archive unpacking: a 16 MB archive installed through the checks of cWorkshopMod::UnzipMod (chunked reads,
// checksums, names, writes through the mods mount), against minizip extracting the same archive to memory.

#include "mureonline/workshop_mod.h"
#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/zip_writer.h"

#include <benchmark/benchmark.h>
#include <minizip/unzip.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// 64 files of 256 KB, text-like so that they compress as mod data does.
const std::vector<uint8_t>& Archive16MB()
{
    // Built on the first call and kept for the process, so both benchmarks unpack identical bytes.
    // Callers fetch it before their timed loops, which keeps the compression out of the figures.
    static const std::vector<uint8_t> archive = [] {
        zarntest::TempDir dir;
        const std::string path = dir.Str() + "/mod.zip";
        std::string contents(256 * 1024, ' ');
        uint32_t seed = 12345;
        for (char& c : contents)
        {
            seed = seed * 1103515245u + 12345u;
            c = char('a' + (seed >> 16) % 26);
        }
        cZipWriter writer(path.c_str(), nullptr);
        for (int i = 0; i < 64; ++i)
        {
            // Only the first letter differs between files, and it comes round again after 26:
            // files 0, 26 and 52 are identical. Deflate works on each entry alone, so the likeness
            // between files does not shrink the archive.
            contents[0] = char('A' + i % 26);
            writer.AddFileFromMemory(contents.data(), ("scripts/file" + std::to_string(i) + ".lua").c_str(),
                                     int32_t(contents.size()), true);
        }
        // A zip's central directory comes after its entries, so the writer has to finish before
        // the file is read back.
        writer.Close();
        const std::string bytes = zarntest::ReadFile(path);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }();
    return archive;
}

// The archive as minizip's callbacks see it: borrowed bytes and a read cursor. It must outlive the
// unzFile opened on it.
struct Memory
{
    const uint8_t* data;
    uLong size;
    uLong position;
};

// Nothing is opened: the opaque pointer, a Memory set up by the caller, becomes the stream handed
// to the other callbacks, and the file name is ignored.
voidpf ZCALLBACK Open(voidpf opaque, const char*, int)
{
    return opaque;
}
uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size)
{
    Memory* memory = static_cast<Memory*>(stream);
    // A read near the end is cut short: 100 bytes asked for with 30 left copies and returns 30.
    const uLong count = std::min<uLong>(size, memory->size - memory->position);
    std::memcpy(buffer, memory->data + memory->position, count);
    memory->position += count;
    return count;
}
long ZCALLBACK Tell(voidpf, voidpf stream)
{
    return long(static_cast<Memory*>(stream)->position);
}
long ZCALLBACK Seek(voidpf, voidpf stream, uLong offset, int origin)
{
    Memory* memory = static_cast<Memory*>(stream);
    // An origin that is neither current nor end counts from the start. Minizip learns the
    // archive's length by seeking to the end with offset 0 and then asking Tell.
    const uLong base = origin == ZLIB_FILEFUNC_SEEK_CUR ? memory->position : origin == ZLIB_FILEFUNC_SEEK_END ? memory->size : 0;
    memory->position = base + offset;
    return 0;
}
// The Memory belongs to the caller's stack, so there is nothing to release.
int ZCALLBACK Close(voidpf, voidpf)
{
    return 0;
}
int ZCALLBACK Error(voidpf, voidpf)
{
    return 0;
}

void BM_MinizipExtractToMemory(benchmark::State& state)
{
    const std::vector<uint8_t>& archive = Archive16MB();
    uint64_t extracted = 0;
    for (auto _ : state)
    {
        Memory memory{archive.data(), uLong(archive.size()), 0};
        // The write callback is null because the archive is only read.
        zlib_filefunc_def functions{&Open, &Read, nullptr, &Tell, &Seek, &Close, &Error, &memory};
        unzFile zip = unzOpen2("mod.zip", &functions);
        // Reset each pass, so it ends as the total of one pass, which is then multiplied by the
        // iterations.
        extracted = 0;
        for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip))
        {
            unz_file_info info;
            unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
            // Sized from the entry's header so that one read call can take the whole entry; the
            // allocation is part of the measured time.
            std::vector<uint8_t> bytes(info.uncompressed_size);
            unzOpenCurrentFile(zip);
            extracted += uint64_t(unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size())));
            unzCloseCurrentFile(zip);
            benchmark::DoNotOptimize(bytes.data());
        }
        unzClose(zip);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * extracted));
}
BENCHMARK(BM_MinizipExtractToMemory)->Unit(benchmark::kMillisecond);

void BM_UnzipModToFolder(benchmark::State& state)
{
    const std::vector<uint8_t>& archive = Archive16MB();
    zarntest::TempDir dir;
    zarn::InitSys();
    zarn::UnmountAll();
    // Paths under "../mods/" land in the temporary folder, so "../mods/workshop-1" is the
    // directory removed after each pass.
    zarn::MountSubfolder("../mods/", (dir.Str() + "/mods").c_str(), nullptr);
    fs::create_directories(dir.Path() / "mods");
    for (auto _ : state)
    {
        if (!cWorkshopMod::UnzipMod("../mods/workshop-1", archive.data(), int32_t(archive.size())))
            state.SkipWithError("unpacking failed");
        // Removal is left out of the timing, and each pass unpacks into a folder that does not
        // exist yet.
        state.PauseTiming();
        fs::remove_all(dir.Path() / "mods/workshop-1");
        state.ResumeTiming();
    }
    zarn::UnmountAll();
    // Unpacked size, 64 files of 256 KB, the same measure as the minizip benchmark uses, so the
    // two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations() * 64 * 256 * 1024));
}
BENCHMARK(BM_UnzipModToFolder)->Unit(benchmark::kMillisecond);

} // namespace
