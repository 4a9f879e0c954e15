/*
 * Writes archives with the zip writer and reads them back in two ways: mounted through the file
 * system, and directly through minizip, which also shows entries that a mounted package leaves
 * out. Failures are provoked by handing the writer a table of file functions that refuses to open
 * or stops accepting bytes. An archive must be closed before it is read, since closing writes its
 * central directory.
 */
#include "file_test_helpers.h"
#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/zip_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <minizip/unzip.h>

#include <cstdio>
#include <string>

namespace
{

using filetest::ReadVirtual;

struct EntryInfo
{
    // Stays -1 when the archive or the entry cannot be found, which no real method number equals.
    // A size of 0 alone could also mean an empty entry.
    int method = -1;
    uLong compressedSize = 0;
    uLong size = 0;
};

EntryInfo Inspect(const std::string& archive, const char* entry)
{
    EntryInfo info;
    unzFile zip = unzOpen(archive.c_str());
    if (zip == nullptr)
        return info;
    unz_file_info details{};
    // The 1 asks for a comparison that respects letter case. The null buffers tell minizip that
    // the name, extra field and comment are not wanted.
    if (unzLocateFile(zip, entry, 1) == UNZ_OK &&
        unzGetCurrentFileInfo(zip, &details, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK)
    {
        info.method = static_cast<int>(details.compression_method);
        info.compressedSize = details.compressed_size;
        info.size = details.uncompressed_size;
    }
    unzClose(zip);
    return info;
}

// Disk files through a function table that can refuse to open and stop writing after a byte budget.
struct LimitedIo
{
    bool refuseOpen = false;
    long budget = -1; // -1: no limit
    long written = 0;

    static voidpf Open(voidpf opaque, const char* name, int mode)
    {
        auto* self = static_cast<LimitedIo*>(opaque);
        if (self->refuseOpen || name == nullptr)
            return nullptr;
        const bool create = (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0;
        return std::fopen(name, create ? "wb" : "rb");
    }
    static uLong Read(voidpf, voidpf stream, void* buffer, uLong size)
    {
        return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<FILE*>(stream)));
    }
    static uLong Write(voidpf opaque, voidpf stream, const void* buffer, uLong size)
    {
        auto* self = static_cast<LimitedIo*>(opaque);
        // A write that would pass the budget is refused whole, and the bytes it asked for are not
        // counted. A smaller write after it can therefore still succeed: with a budget of 1000 a
        // large data block is turned away while the short central directory gets through.
        if (self->budget >= 0 && self->written + static_cast<long>(size) > self->budget)
            return 0;
        self->written += static_cast<long>(size);
        return static_cast<uLong>(std::fwrite(buffer, 1, size, static_cast<FILE*>(stream)));
    }
    static long Tell(voidpf, voidpf stream) { return std::ftell(static_cast<FILE*>(stream)); }
    static long Seek(voidpf, voidpf stream, uLong offset, int origin)
    {
        const int whence = origin == ZLIB_FILEFUNC_SEEK_SET   ? SEEK_SET
                           : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                              : SEEK_CUR;
        // Minizip takes 0 as success, so the result of fseek is reduced to 0 or -1. Seeking leaves
        // the byte count alone, so bytes rewritten after a seek are counted again.
        return std::fseek(static_cast<FILE*>(stream), static_cast<long>(offset), whence) == 0 ? 0 : -1;
    }
    static int Close(voidpf, voidpf stream) { return std::fclose(static_cast<FILE*>(stream)); }
    static int Error(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)); }

    zlib_filefunc_def Table()
    {
        zlib_filefunc_def table{};
        table.zopen_file = &LimitedIo::Open;
        table.zread_file = &LimitedIo::Read;
        table.zwrite_file = &LimitedIo::Write;
        table.ztell_file = &LimitedIo::Tell;
        table.zseek_file = &LimitedIo::Seek;
        table.zclose_file = &LimitedIo::Close;
        table.zerror_file = &LimitedIo::Error;
        // The callbacks find their state through this pointer, so the object must stay where it is
        // and outlive the writer using the table. The tests declare it before the writer, which is
        // then destroyed first.
        table.opaque = this;
        return table;
    }
};

class ZipWriterTest : public testing::Test
{
protected:
    ZipWriterTest() { zarn::InitSys(); }
    // The body runs before the members are destroyed, so the archives are unmounted while the
    // temporary directory object still exists.
    ~ZipWriterTest() override { zarn::UnmountAll(); }

    zarntest::TempDir dir;
};

TEST_F(ZipWriterTest, AnArchiveReadsBackThroughTheFileSystemsZipPackages)
{
    const std::string archive = dir.Str() + "/report.zip";
    const std::string source = dir.Write("client_log.txt", "line one\nline two\n!");
    const std::string saveData(3000, 's');
    const std::string text = std::string(5000, 'a') + "tail";
    {
        cZipWriter zip(archive.c_str(), nullptr);
        ASSERT_TRUE(zip.IsOpen());
        EXPECT_TRUE(zip.AddFileFromMemory(text.data(), "status.txt", static_cast<int32_t>(text.size()), true));
        EXPECT_TRUE(
            zip.AddFileFromMemory(saveData.data(), "save/profile", static_cast<int32_t>(saveData.size()), false));
        EXPECT_TRUE(zip.AddFileFromPath(source.c_str(), "log.txt", false, true));
        // The third argument drops what follows the last line break: of the 19 bytes in the
        // source, 18 arrive and the final "!" is gone.
        EXPECT_TRUE(zip.AddFileFromPath(source.c_str(), "log_cut.txt", true, true));
        // The failed add does not spoil the archive, and Close still reports success.
        EXPECT_FALSE(zip.AddFileFromPath((dir.Str() + "/absent.txt").c_str(), "absent.txt", false, true));
        EXPECT_TRUE(zip.AddFileFromMemory(nullptr, "empty.txt", 0, true));
        EXPECT_EQ(zip.Close(), ZIP_OK);
        EXPECT_FALSE(zip.IsOpen());
    }

    ASSERT_GT(zarn::MountZip(archive.c_str(), "REPORT"), 0);
    EXPECT_EQ(ReadVirtual("REPORT:status.txt"), text);
    EXPECT_EQ(ReadVirtual("REPORT:save/profile"), saveData);
    EXPECT_EQ(ReadVirtual("REPORT:log.txt"), "line one\nline two\n!");
    EXPECT_EQ(ReadVirtual("REPORT:log_cut.txt"), "line one\nline two\n");
    // A source that could not be read leaves an empty entry of its name. Packages do not index empty
    // entries, so these are looked up in the archive itself.
    EXPECT_EQ(Inspect(archive, "absent.txt").method, Z_DEFLATED);
    EXPECT_EQ(Inspect(archive, "absent.txt").size, 0u);
    EXPECT_EQ(Inspect(archive, "empty.txt").size, 0u);
    EXPECT_EQ(Inspect(archive, "missing-name.txt").method, -1);

    // Both kinds are deflate entries; uncompressed ones hold their bytes in stored blocks.
    const EntryInfo compressed = Inspect(archive, "status.txt");
    EXPECT_EQ(compressed.method, Z_DEFLATED);
    EXPECT_LT(compressed.compressedSize, 200u);
    const EntryInfo stored = Inspect(archive, "save/profile");
    EXPECT_EQ(stored.method, Z_DEFLATED);
    EXPECT_EQ(stored.size, saveData.size());
    // A stored block adds 5 bytes of its own, so 3000 bytes of data take slightly more than 3000.
    // The run of equal letters would have shrunk to a few bytes if it had been compressed.
    EXPECT_GE(stored.compressedSize, saveData.size());
}

TEST_F(ZipWriterTest, EveryFailureOfMinizipIsReported)
{
    const std::string payload(100000, 'p');
    const std::string archive = dir.Str() + "/limited.zip";

    // The size of the complete archive, to cut the writes short at chosen places.
    LimitedIo unlimited;
    zlib_filefunc_def table = unlimited.Table();
    {
        cZipWriter zip(archive.c_str(), &table);
        ASSERT_TRUE(zip.AddFileFromMemory(payload.data(), "a.bin", static_cast<int32_t>(payload.size()), false));
        ASSERT_EQ(zip.Close(), ZIP_OK);
    }
    // This is the number of bytes accepted by Write, not the length of the file, and the budgets
    // below are measured in the same way.
    const long complete = unlimited.written;

    struct Case
    {
        const char* what;
        long budget;
        bool added;
        bool closed;
    } cases[] = {
        // The directory of the broken entry still fits, so only the entry reports the failure.
        {"the entry data does not fit", 1000, false, true},
        {"only the central directory is cut", complete - 10, true, false},
    };
    for (const Case& c : cases)
    {
        LimitedIo io;
        io.budget = c.budget;
        zlib_filefunc_def limited = io.Table();
        cZipWriter zip(archive.c_str(), &limited);
        ASSERT_TRUE(zip.IsOpen()) << c.what;
        EXPECT_EQ(zip.AddFileFromMemory(payload.data(), "a.bin", static_cast<int32_t>(payload.size()), false), c.added)
            << c.what;
        EXPECT_EQ(zip.Close() == ZIP_OK, c.closed) << c.what;
    }

    LimitedIo refusing;
    refusing.refuseOpen = true;
    zlib_filefunc_def refused = refusing.Table();
    cZipWriter zip(archive.c_str(), &refused);
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_FALSE(zip.AddFileFromMemory(payload.data(), "a.bin", 10, true));
    // The archive from the loop above still exists on disk, so this add fails because the writer
    // is not open and not for want of a source.
    EXPECT_FALSE(zip.AddFileFromPath(archive.c_str(), "b.bin", false, true));
    EXPECT_NE(zip.Close(), ZIP_OK);
}

TEST_F(ZipWriterTest, ANegativeCountIsRefused)
{
    cZipWriter zip((dir.Str() + "/n.zip").c_str(), nullptr);
    const char byte = 'x';
    // Read as an unsigned length, -1 would reach far beyond the single byte. The refusal leaves
    // the writer usable, and closing it succeeds.
    EXPECT_FALSE(zip.AddFileFromMemory(&byte, "x", -1, true));
    EXPECT_EQ(zip.Close(), ZIP_OK);
}

} // namespace
