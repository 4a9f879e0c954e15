/*
 * Builds zip packages in memory, writes them to a temporary directory and loads them, then
 * compares what lookups, listings and opened streams give back with what went in. Damage is caught
 * at different stages: some packages fail to load, some entries are left out of the index with a
 * log line, and others are indexed but refused when opened. The captured log is shared by the
 * steps of a test, so it is cleared before a step whose exact output matters. The later tests
 * cover reading from the file instead of memory, several threads on one loader, and the file
 * source built over a package.
 */
#include "file_test_helpers.h"
#include "support/test_support.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/zip_file_loader.h"
#include "zarn_sys/zip_file_source.h"
#include "zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using filetest::D;
using filetest::F;
using filetest::ReadRest;
using testing::ElementsAre;
using testing::HasSubstr;
using zarn::FileSearchEntry;
using zarn::ZipFileLoader;

// Text that deflates well but not to nothing, different for each seed.
std::string Text(size_t size, unsigned seed)
{
    // The same size and seed give the same text, so a test can call this again instead of keeping
    // a copy. The unsigned arithmetic wraps by design, and the word number comes from the upper
    // bits because the low bits of such a generator repeat after a few steps. The last word
    // usually overshoots the size and is cut by the resize.
    std::string out;
    out.reserve(size);
    unsigned state = seed * 2654435761u + 1;
    while (out.size() < size)
    {
        state = state * 1103515245u + 12345u;
        out += "word" + std::to_string((state >> 16) % 97) + ' ';
    }
    out.resize(size);
    return out;
}

// One loader serves a whole test, and a second Load on it replaces what the first one indexed.
// Each package goes to the same file name, so the previous file is overwritten too.
class ZipTest : public ::testing::Test
{
protected:
    zarntest::TempDir mTemp;
    ZipFileLoader mLoader;

    void SetUp() override { zarntest::ClearCapturedLog(); }

    bool Load(const std::vector<ziptest::Entry>& entries, bool keepOpen = true)
    {
        return LoadBytes(ziptest::Build(entries), keepOpen);
    }
    bool LoadBytes(const std::string& bytes, bool keepOpen = true)
    {
        const std::string path = mTemp.Write("package.zip", bytes);
        return mLoader.Load(path.c_str(), keepOpen);
    }
    std::string Open(const char* name)
    {
        auto stream = mLoader.OpenReadStream(name);
        if (!stream)
            return "<none>";
        EXPECT_EQ(stream->GetPosition(), 0);
        return ReadRest(*stream);
    }
    // The result keeps the order of the search set, which the ElementsAre checks rely on: files
    // come before directories, so "readme.txt" stands ahead of "deep".
    std::vector<FileSearchEntry> Find(const char* dir, const char* pattern, uint32_t flags, bool recursive)
    {
        zarn::FileSearchSet set;
        mLoader.FindFilesMatching(dir, pattern, flags, recursive, set);
        return {set.begin(), set.end()};
    }
};

TEST_F(ZipTest, StoredAndDeflatedEntries)
{
    const std::string text = Text(200000, 1);
    // Level 0 makes deflate emit stored blocks, which hold at most 65535 bytes each, so 70000
    // bytes need more than one. The entry still takes its checksum and uncompressed size from the
    // plain text, as only the payload is replaced.
    ASSERT_TRUE(
        Load({ziptest::Stored("stored.txt", "stored bytes"), ziptest::Deflated("dir/deflated.lua", text),
              ziptest::Deflated("dir/level0.bin", Text(70000, 2)).Payload(ziptest::Deflate(Text(70000, 2), 0))}));
    EXPECT_TRUE(mLoader.IsLoaded());
    EXPECT_TRUE(mLoader.IsHeldInMemory());
    EXPECT_EQ(mLoader.GetEntryCount(), 3u);
    EXPECT_EQ(Open("stored.txt"), "stored bytes");
    EXPECT_EQ(Open("dir/deflated.lua"), text);
    EXPECT_EQ(Open("dir/level0.bin"), Text(70000, 2));
    EXPECT_EQ(Open("missing"), "<none>");
    EXPECT_EQ(zarntest::CapturedLogText(), "");
}

TEST_F(ZipTest, LookupsIgnoreCaseAndSeparatorsButListingsDoNot)
{
    ASSERT_TRUE(Load({ziptest::Stored("scripts/a.lua", "a"), ziptest::Stored("scripts/sub/b.lua", "b"),
                      ziptest::Stored("scripts/sub/deep/c.lua", "c"), ziptest::Stored("scripts/sub/readme.txt", "r"),
                      ziptest::Stored("scripts/other/", ""), ziptest::Stored("empty.txt", ""),
                      ziptest::Stored("mods/x.zip/info.lua", "i")}));
    EXPECT_TRUE(mLoader.FileExists("SCRIPTS\\A.LUA"));
    EXPECT_EQ(Open("Scripts\\Sub/B.lua"), "b");
    // Entries without data are not indexed, whether they are named like a file or like a
    // directory.
    EXPECT_FALSE(mLoader.FileExists("empty.txt"));
    EXPECT_FALSE(mLoader.FileExists("scripts/other/"));
    // An archive nested in the package is recognised by a directory part ending in .zip; "mods" is
    // a directory too but does not count.
    EXPECT_TRUE(mLoader.HasZipPrefix("mods/x.zip"));
    EXPECT_TRUE(mLoader.HasZipPrefix("MODS\\X.ZIP"));
    EXPECT_FALSE(mLoader.HasZipPrefix("mods"));

    // The directory of a listing must match in letter case, unlike a lookup. Backslashes and a
    // trailing slash are accepted, as the searches below show.
    EXPECT_THAT(Find("SCRIPTS", "*", zarn::FileSearch_All, false), testing::IsEmpty());
    EXPECT_THAT(Find("scripts", "*.lua", zarn::FileSearch_Files, true),
                ElementsAre(F("a.lua"), F("b.lua"), F("c.lua")));
    // Directories are reported one level deep even in a recursive search, so "deep" is absent.
    // "other" is absent because its only entry is empty and was never indexed.
    EXPECT_THAT(Find("scripts/", "*", zarn::FileSearch_Directories, true), ElementsAre(D("sub")));
    EXPECT_THAT(Find("scripts\\sub", "", zarn::FileSearch_All, false),
                ElementsAre(F("b.lua"), F("readme.txt"), D("deep")));
    EXPECT_THAT(Find("", "*", zarn::FileSearch_Directories, false), ElementsAre(D("mods"), D("scripts")));
    EXPECT_THAT(Find("scripts", "*.LUA", zarn::FileSearch_Files, true), testing::IsEmpty());
    EXPECT_THAT(Find("nowhere", "*", zarn::FileSearch_All, true), testing::IsEmpty());
}

TEST_F(ZipTest, NamesOfOneHashAreToldApartByTheirText)
{
    // From "a_" to "b@" the first character rises by 1 and the second falls by 31, which cancels
    // out in a hash that weighs a character 31 times as much as the next. The assertion guards the
    // premise: if the hash function changes, a new pair has to be found or the test proves
    // nothing.
    ASSERT_EQ(ZipFileLoader::HashName("a_.txt"), ZipFileLoader::HashName("b@.txt"));
    ASSERT_TRUE(Load({ziptest::Stored("a_.txt", "first"), ziptest::Deflated("b@.txt", "second")}));
    EXPECT_EQ(Open("a_.txt"), "first");
    EXPECT_EQ(Open("B@.TXT"), "second");
    // "c!" takes the same step again, 1 up and 31 down. A lookup that trusted the hash alone could
    // report this name although the package does not hold it.
    EXPECT_FALSE(mLoader.FileExists("c!.txt"));
    EXPECT_EQ(zarntest::CapturedLogText(), "");
}

TEST_F(ZipTest, OneNameInTwoSpellingsMakesThePackageUnusable)
{
    // The two names are equal once case is ignored, so a lookup could not choose between them. The
    // load fails as a whole and leaves nothing behind, not even the first entry.
    EXPECT_FALSE(Load({ziptest::Stored("Scripts/A.lua", "1"), ziptest::Stored("scripts/a.lua", "2")}));
    EXPECT_EQ(zarntest::CapturedLogText(), "Hash collision in zip file!\n");
    EXPECT_FALSE(mLoader.IsLoaded());
    EXPECT_FALSE(mLoader.FileExists("scripts/a.lua"));
    EXPECT_THAT(Find("", "*", zarn::FileSearch_All, true), testing::IsEmpty());
}

TEST_F(ZipTest, UnsupportedEntries)
{
    // One entry with this flag costs the whole package: ok.txt is well formed and comes first, yet
    // it cannot be found afterwards.
    EXPECT_FALSE(Load({ziptest::Stored("ok.txt", "ok"), ziptest::Stored("d.txt", "d").Flags(8)}));
    EXPECT_EQ(zarntest::CapturedLogText(), "Unsupported zip file!\n");
    EXPECT_FALSE(mLoader.FileExists("ok.txt"));

    zarntest::ClearCapturedLog();
    // The longest accepted name has 1022 characters; one more fails the load.
    EXPECT_FALSE(Load({ziptest::Stored(std::string(1023, 'n'), "x")}));
    EXPECT_EQ(zarntest::CapturedLogText(), "Invalid filename in zip file!\n");
    zarntest::ClearCapturedLog();
    ASSERT_TRUE(Load({ziptest::Stored(std::string(1022, 'n'), "x")}));
    EXPECT_TRUE(mLoader.FileExists(std::string(1022, 'N').c_str()));

    zarntest::ClearCapturedLog();
    // An unknown method, unlike the flag above, does not stop the load. The entry is indexed and
    // FileExists finds it, and only opening it fails. Extra bytes after the name are skipped and
    // their length is logged.
    ASSERT_TRUE(Load({ziptest::Stored("bz.bin", "not really bzip2").Method(12),
                      ziptest::Stored("extra.txt", "extra").Extra(std::string("\x55\x54\x01\x00\x00", 5))}));
    EXPECT_EQ(zarntest::CapturedLogText(), "extra len:5\n");
    EXPECT_TRUE(mLoader.FileExists("bz.bin"));
    EXPECT_EQ(Open("bz.bin"), "<none>");
    EXPECT_THAT(
        zarntest::CapturedLogText(),
        HasSubstr("Unsupported zip file! bz.bin (invalid compression method. Only store or deflate is allowed)\n"));
    EXPECT_EQ(Open("extra.txt"), "extra");
}

// Entries whose sizes disagree with their data end in a failure (or, when the data merely ends early, in the
// declared length with a zeroed tail); none of them may loop or read or write out of bounds.
TEST_F(ZipTest, EntriesThatLieAboutTheirData)
{
    const std::string text = Text(50000, 3);
    const std::string deflated = ziptest::Deflate(text);
    std::string garbage(4000, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + 7) ^ (i >> 3));

    // Each lie is small enough to pass the size check made while indexing, so the failure has to
    // come from the open. In the last case "abc" claims 8 bytes: the stream delivers the 3 real
    // ones and 5 zeros. The header's checksum covers just the 3 real bytes, so the padding must
    // not count against it.
    const struct
    {
        const char* what;
        ziptest::Entry entry;
        const char* expected; // nullptr: the open fails
        const char* logLine;
    } cases[] = {
        {"input cut short", ziptest::Deflated("x", text).CompressedSize(uint32_t(deflated.size() / 2)), nullptr,
         "Error inflating zip data of x!\n"},
        {"output space too small", ziptest::Deflated("x", text).UncompressedSize(1000), nullptr,
         "Error inflating zip data of x!\n"},
        {"not deflate data", ziptest::Deflated("x", text).Payload(garbage), nullptr,
         "Error inflating zip data of x!\n"},
        {"data ends early", ziptest::Deflated("x", "abc").UncompressedSize(8), "abc\0\0\0\0\0",
         "Zip file data for file x error: uncompressed Size doesn't match! length 3, expected 8 !\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zarntest::ClearCapturedLog();
        ASSERT_TRUE(Load({c.entry}));
        ASSERT_TRUE(mLoader.FileExists("x"));
        auto stream = mLoader.OpenReadStream("x");
        if (c.expected == nullptr)
        {
            EXPECT_EQ(stream, nullptr);
        }
        else
        {
            ASSERT_TRUE(stream);
            // The length is given explicitly because the expected text contains zero bytes, at
            // which a plain C string would end.
            EXPECT_EQ(ReadRest(*stream), std::string(c.expected, 8));
        }
        EXPECT_THAT(zarntest::CapturedLogText(), HasSubstr(c.logLine));
    }
}

TEST_F(ZipTest, SizesAreCheckedAgainstTheFile)
{
    // A size no deflate stream of this length can reach, and a stored entry whose two sizes differ, are not
    // indexed; the rest of the package is.
    ASSERT_TRUE(Load({ziptest::Deflated("huge", "tiny").UncompressedSize(0xFFFFFFF0u),
                      ziptest::Stored("stored", "abcdef").UncompressedSize(600), ziptest::Stored("fine", "fine")}));
    EXPECT_FALSE(mLoader.FileExists("huge"));
    EXPECT_FALSE(mLoader.FileExists("stored"));
    EXPECT_EQ(Open("fine"), "fine");
    EXPECT_THAT(zarntest::CapturedLogText(), HasSubstr("Zip file entry huge has inconsistent sizes!\n"));
    EXPECT_THAT(zarntest::CapturedLogText(), HasSubstr("Zip file entry stored has inconsistent sizes!\n"));

    // A package cut inside its last entry keeps the entries before it.
    const std::string whole =
        ziptest::Build({ziptest::Stored("first", "1st"), ziptest::Stored("second", Text(5000, 4))});
    for (size_t cut : {size_t(40), size_t(70), size_t(200), size_t(3000)})
    {
        SCOPED_TRACE(cut);
        zarntest::ClearCapturedLog();
        // The fixed part of a local header is 30 bytes long and sits right before the name, so the
        // cut is counted from the start of the second entry. A cut of 40 leaves the header, the 6
        // letters of the name and 4 data bytes. The central directory is gone in each of these
        // cases, so the index has to come from the local headers.
        ASSERT_TRUE(LoadBytes(whole.substr(0, whole.find("second") - 30 + cut)));
        EXPECT_EQ(Open("first"), "1st");
        EXPECT_FALSE(mLoader.FileExists("second"));
        EXPECT_THAT(zarntest::CapturedLogText(), HasSubstr("is truncated at offset"));
    }

    // A file that does not start with a local header is an empty package, and the log says why it has
    // nothing: a damaged or foreign file in the place of the game's data must not go unnoticed.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* logLine;
    } empties[] = {
        {"text", "just some text, no zip at all", "is not a zip package!\n"},
        {"an empty file", "", "is empty!\n"},
        {"an archive of no entries", ziptest::Build({}), "holds no entries!\n"},
    };
    for (const auto& c : empties)
    {
        SCOPED_TRACE(c.what);
        zarntest::ClearCapturedLog();
        ASSERT_TRUE(LoadBytes(c.bytes));
        EXPECT_EQ(mLoader.GetEntryCount(), 0u);
        EXPECT_EQ(zarntest::CapturedLogText(), "Zip file '" + mTemp.Str() + "/package.zip' " + c.logLine);
    }
}

// The stored CRC is what tells damaged bytes from good ones, for a stored entry the only thing that can.
TEST_F(ZipTest, EntriesWhoseBytesDoNotMatchTheirChecksumAreRefused)
{
    const std::string text = Text(70000, 5);
    // Zero is compared like any other checksum and does not mean "not given". Loading succeeds and
    // logs nothing, since the bytes are checked when an entry is opened.
    ASSERT_TRUE(Load({ziptest::Stored("stored.lua", "print('x')").Checksum(0x12345678),
                      ziptest::Deflated("deflated.lua", text).Checksum(0), ziptest::Stored("good.lua", "ok")}));
    EXPECT_EQ(Open("stored.lua"), "<none>");
    EXPECT_EQ(Open("deflated.lua"), "<none>");
    EXPECT_EQ(Open("good.lua"), "ok");
    EXPECT_EQ(zarntest::CapturedLogText(), "Zip file entry stored.lua has a wrong checksum!\n"
                                           "Zip file entry deflated.lua has a wrong checksum!\n");
    // Read from the file rather than from memory, the check is the same.
    zarntest::ClearCapturedLog();
    // The data alone is as large as the limit and the headers come on top, so the package is
    // certain to stay on disk.
    ASSERT_TRUE(Load({ziptest::Stored("big.bin", std::string(size_t(ZipFileLoader::kInMemoryLimit), 'b'))
                          .Checksum(1)},
                     false));
    EXPECT_FALSE(mLoader.IsHeldInMemory());
    EXPECT_EQ(Open("big.bin"), "<none>");
    EXPECT_EQ(zarntest::CapturedLogText(), "Zip file entry big.bin has a wrong checksum!\n");
}

TEST_F(ZipTest, SmallPackagesAreHeldInMemory)
{
    const std::string empty = ziptest::Build({ziptest::Stored("fill.bin", "")});
    // Stored data adds exactly its own length to the archive, so the size of the package with an
    // empty entry is what must be subtracted to hit a chosen file size.
    const size_t overhead = empty.size();
    for (int64_t size : {ZipFileLoader::kInMemoryLimit - 1, ZipFileLoader::kInMemoryLimit})
    {
        SCOPED_TRACE(size);
        const std::string data(static_cast<size_t>(size) - overhead, 'f');
        const std::string bytes = ziptest::Build({ziptest::Stored("fill.bin", data)});
        ASSERT_EQ(static_cast<int64_t>(bytes.size()), size);
        ASSERT_TRUE(LoadBytes(bytes, false));
        // The limit itself is already too large: a package one byte smaller is held in memory, one
        // of exactly that size is not.
        EXPECT_EQ(mLoader.IsHeldInMemory(), size < ZipFileLoader::kInMemoryLimit);
        EXPECT_EQ(Open("fill.bin"), data);
    }
}

TEST_F(ZipTest, MissingPackageFailsToLoad)
{
    zarn::EnableLoggingOption(zarn::LoggingOption_VerboseFileIO);
    const std::string path = mTemp.Str() + "/none.zip";
    EXPECT_FALSE(mLoader.Load(path.c_str(), true));
    // Switched off before the log is examined, because the option is set outside the loader and
    // would otherwise stay on after this test.
    zarn::DisableLoggingOption(zarn::LoggingOption_VerboseFileIO);
    EXPECT_THAT(zarntest::CapturedLogText(),
                HasSubstr("Can't load zip file '" + path + "', file not found, or file format is invalid.\n"));
    EXPECT_FALSE(mLoader.IsLoaded());
    EXPECT_EQ(mLoader.OpenReadStream("x"), nullptr);
}

// A package too large to be held in memory is read from its file: extractions on several threads share one
// file position, which must never be moved by one thread between another's seek and read.
TEST_F(ZipTest, LargePackageSharedByThreads)
{
    std::vector<ziptest::Entry> entries;
    std::vector<std::string> contents;
    for (unsigned i = 0; i < 16; ++i)
    {
        contents.push_back(Text(700000 + i * 1000, 10 + i));
        // Even entries are stored and odd ones deflated, so both read paths run side by side. The
        // builder compresses the contents itself once the method is 8.
        entries.push_back(ziptest::Stored("e" + std::to_string(i), contents.back()).Method(i % 2 ? 8 : 0));
    }
    const std::string bytes = ziptest::Build(entries);
    // Below the limit the package would be read from memory and the test would pass without
    // touching the shared file position.
    ASSERT_GE(static_cast<int64_t>(bytes.size()), ZipFileLoader::kInMemoryLimit);
    const std::string path = mTemp.Write("big.zip", bytes);

    for (bool keepOpen : {true, false})
    {
        SCOPED_TRACE(keepOpen);
        ZipFileLoader loader;
        ASSERT_TRUE(loader.Load(path.c_str(), keepOpen));
        EXPECT_FALSE(loader.IsHeldInMemory());
        // The threads only count mismatches, and the total is checked once they have finished.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 4; ++t)
        {
            // The thread number is captured by value because the loop changes it while the threads
            // run. The rest is captured by reference and stays alive until the joins below.
            threads.emplace_back(
                [&, t]
                {
                    for (unsigned round = 0; round < 3; ++round)
                        for (unsigned i = 0; i < contents.size(); ++i)
                        {
                            // Each thread starts one entry further on, so they tend to seek to
                            // different offsets at the same time. Thread 3 begins with e3 and ends
                            // its round with e2.
                            const unsigned index = (i + t) % contents.size();
                            auto stream = loader.OpenReadStream(("e" + std::to_string(index)).c_str());
                            if (!stream || ReadRest(*stream) != contents[index])
                                ++wrong;
                        }
                });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

TEST_F(ZipTest, SourceOverAPackage)
{
    const std::string path = mTemp.Write(
        "src.zip", ziptest::Build({ziptest::Deflated("a/b.txt", "b"), ziptest::Stored("pkgs/inner.zip/x", "x")}));
    zarn::ZipFileSource source(path.c_str());
    EXPECT_EQ(std::string(source.Describe()), "ZIP - \"" + path + "\"");
    EXPECT_TRUE(source.FileExists("A/B.TXT"));
    // No entry has this name, but one lies beneath it, and a nested archive counts as an existing
    // file.
    EXPECT_TRUE(source.FileExists("pkgs/inner.zip"));
    auto stream = source.OpenReadStream("a/b.txt", true);
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadRest(*stream), "b");
    EXPECT_EQ(source.OpenWriteStream("a/b.txt", false), nullptr);
    EXPECT_EQ(source.OpenAppendStream("a/b.txt", false), nullptr);
    EXPECT_FALSE(source.RemoveFile("a/b.txt"));
    EXPECT_FALSE(source.CreateDir("c"));
    std::string full;
    EXPECT_FALSE(source.GetFullPath("a/b.txt", full));
    // The count keeps running across tests, so only the difference tells. Asking a package for a
    // directory answers false and reports one failed check, even though "a" has an entry in it.
    const unsigned before = zarn::GetCheckFailureCount();
    EXPECT_FALSE(source.DirectoryExists("a"));
    EXPECT_EQ(zarn::GetCheckFailureCount() - before, 1u);
    zarn::FileSearchSet set;
    source.FindFilesMatching("a", "*.txt", zarn::FileSearch_Files, false, set);
    EXPECT_THAT(std::vector<FileSearchEntry>(set.begin(), set.end()), ElementsAre(F("b.txt")));

    // A constructor cannot return a failure, so a source over a missing package still exists and
    // simply finds nothing.
    zarn::ZipFileSource broken((mTemp.Str() + "/missing.zip").c_str());
    EXPECT_FALSE(broken.FileExists("a/b.txt"));
    EXPECT_EQ(broken.OpenReadStream("a/b.txt", false), nullptr);
}

} // namespace
