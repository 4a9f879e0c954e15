// The ban-list file: what a store writes byte for byte, what it reads back across a restart, and every damaged
// file it refuses as a whole (logged, nothing of it kept).

#include "networklib/network_storage_file.h"
#include "networklib/network_storage_manager.h"
#include "support/recording_net_logger.h"
#include "support/test_support.h"
#include "systemlib/persistent_storage.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// Checks the stored ban list at two levels: the store with its Set, Get and Reset, and the Read
// and Write functions beneath it that turn bytes into items and back. Expected and damaged files
// are put together by hand with StorageFile and StorageItem, so the format is not checked against
// its own writer. The fixture mounts a temporary folder as SAVEGAME, and a store made by Open()
// takes in the file found there. A test therefore writes the file before it opens a store, and
// opens another one to play a restart.
std::vector<uint8_t> StorageBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string StorageText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A file of the given header and items, each item written as the file holds it.
std::string StorageFile(uint32_t version, uint32_t count, const std::string& items)
{
    // Both numbers are four bytes, low byte first: version 1 is 01 00 00 00. The count is not
    // taken from the items, so a test can state a wrong one.
    std::string out;
    for (uint32_t value : {version, count})
        for (int i = 0; i < 4; ++i)
            out.push_back(char(uint8_t(value >> (8 * i))));
    return out + items;
}

// Takes the size apart from the bytes so that an item can claim more than it has. Key "a" with "x"
// and size 1 becomes 01 61 01 00 00 00 78.
std::string StorageItem(const std::string& key, const std::string& bytes, uint32_t size)
{
    // One length byte is enough for keys up to 127 bytes. Longer ones need a second byte, which
    // the limit tests write by hand.
    std::string out(1, char(key.size()));
    out += key;
    for (int i = 0; i < 4; ++i)
        out.push_back(char(uint8_t(size >> (8 * i))));
    return out + bytes;
}

std::string StorageItem(const std::string& key, const std::string& bytes)
{
    return StorageItem(key, bytes, uint32_t(bytes.size()));
}

class NetworkStorageManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_GE(zarn::MountDirectory(mSaves.Str().c_str(), "SAVEGAME", false), 0); }
    // The storage goes before the folder it works on is unmounted.
    void TearDown() override
    {
        mStorage.reset();
        zarn::UnmountAll();
    }

    // The storage is not handed over here: the store finds it by itself, which is why a test can
    // take it away by resetting mStorage before this call.
    std::unique_ptr<NetworkStorageManager> Open()
    {
        return std::make_unique<NetworkStorageManager>(mLogger);
    }
    std::filesystem::path FilePath() const { return mSaves.Path() / NetworkStorageManager::kFileName; }
    std::string FileText() const { return zarntest::ReadFile(FilePath()); }
    void WriteFileText(const std::string& text) const { zarntest::WriteFile(FilePath(), text); }

    // Declared first and so destroyed last, after the storage that uses the folder.
    zarntest::TempDir mSaves;
    std::unique_ptr<PersistentStorage> mStorage = std::make_unique<PersistentStorage>("SAVEGAME:");
    std::shared_ptr<zarntest::RecordingNetLogger> mLogger = std::make_shared<zarntest::RecordingNetLogger>();
};

TEST_F(NetworkStorageManagerTest, TheFileHoldsTheItemsByteForByteInKeyOrderAndSurvivesARestart)
{
    {
        const auto store = Open();
        store->Set("b", StorageBytes("second"));
        store->Set("BannedList", {});
        store->Set("a", StorageBytes("x"));
        store->Set("b", StorageBytes("2"));
    }
    // Byte-wise key order: upper case before lower case; "b" is held once, with its later bytes.
    EXPECT_EQ(FileText(), StorageFile(1, 3, StorageItem("BannedList", "") + StorageItem("a", "x") +
                                                StorageItem("b", "2")));
    EXPECT_EQ(zarntest::CountTemporaryFiles(mSaves.Path()), 0u) << "the save is moved into place whole";

    const auto again = Open();
    // Filled beforehand, so that a Get that finds the item but leaves the output alone would show.
    std::vector<uint8_t> out = StorageBytes("untouched");
    ASSERT_TRUE(again->Get("BannedList", out));
    EXPECT_TRUE(out.empty()) << "an item of no bytes loads back empty";
    ASSERT_TRUE(again->Get("b", out));
    EXPECT_EQ(StorageText(out), "2");
    out = StorageBytes("untouched");
    EXPECT_FALSE(again->Get("bannedlist", out)) << "keys match exactly";
    EXPECT_EQ(StorageText(out), "untouched");
    // The first store found no file at all; that is an ordinary start and logs nothing, unlike a
    // file of no bytes, which is refused.
    EXPECT_TRUE(mLogger->lines.empty());
}

TEST_F(NetworkStorageManagerTest, ResetErasesTheFileAndForgetsTheItems)
{
    {
        const auto store = Open();
        store->Set("BannedList", StorageBytes("ban"));
        store->Set("other", StorageBytes("keep?"));
        store->Reset();
        // Checked while the store is still alive: the file goes with the Reset itself, not when
        // the store is destroyed.
        EXPECT_FALSE(std::filesystem::exists(FilePath()));
        std::vector<uint8_t> out;
        EXPECT_FALSE(store->Get("BannedList", out)) << "a reset list does not come back with the next Set";
        store->Set("BannedList", StorageBytes("new"));
    }
    // A count of 1 shows that "other" was forgotten too, and that the store still saves after a
    // Reset.
    EXPECT_EQ(FileText(), StorageFile(1, 1, StorageItem("BannedList", "new")));
}

TEST_F(NetworkStorageManagerTest, WithoutPersistentStorageTheStoreLivesInMemory)
{
    mStorage.reset();
    const auto store = Open();
    store->Set("BannedList", StorageBytes("ban"));
    std::vector<uint8_t> out;
    ASSERT_TRUE(store->Get("BannedList", out));
    EXPECT_EQ(StorageText(out), "ban");
    // Reset has no file to erase here and must cope with that.
    store->Reset();
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(NetworkStorageManagerTest, FilesAreReadUpToTheirLimitsAndRefusedBeyond)
{
    std::string tenItems;
    for (int i = 0; i < 10; ++i)
        tenItems += StorageItem("k" + std::to_string(i), "v");
    const std::string bigKey(4095, 'k');
    struct Case
    {
        const char* what;
        std::string file;
        const char* line; // nullptr when the file loads
    };
    // The limits are inclusive: 10 items, 65,536 bytes an item, 4095 bytes a key. Key lengths come
    // in groups of 7 bits, low group first, with the top bit set when more follow: FF 1F is 127 +
    // 31 * 128 = 4095, and 80 20 is 32 * 128 = 4096. "\x7F" stands apart from "abc" because those
    // letters are hex digits and would join the escape.
    const Case cases[] = {
        {"ten items", StorageFile(1, 10, tenItems), nullptr},
        {"eleven items", StorageFile(1, 11, tenItems + StorageItem("kA", "v")),
         "NetworkStorageManager: Invalid nr of items.\n"},
        {"a count no file could hold", StorageFile(1, 0xFFFFFFFFu, ""),
         "NetworkStorageManager: Invalid nr of items.\n"},
        {"version 2", StorageFile(2, 0, ""), "NetworkStorageManager: Invalid Version\n"},
        {"no items", StorageFile(1, 0, ""), nullptr},
        {"an item of 65,536 bytes", StorageFile(1, 1, StorageItem("big", std::string(65536, 'b'))), nullptr},
        {"an item of 65,537 bytes", StorageFile(1, 1, StorageItem("big", std::string(65537, 'b'))),
         "NetworkStorageManager: Invalid size of item big.\n"},
        {"a size larger than the file", StorageFile(1, 1, StorageItem("short", "abc", 10)),
         "NetworkStorageManager: Unable to read 10 bytes of item short. Only 3 read.\n"},
        {"a key of 4095 bytes", StorageFile(1, 1, "\xFF\x1F" + bigKey + std::string(4, '\0')), nullptr},
        {"a key of 4096 bytes", StorageFile(1, 1, "\x80\x20" + bigKey + "k" + std::string(4, '\0')),
         "NetworkStorageManager: Invalid key of item 0.\n"},
        {"a key length larger than the file", StorageFile(1, 1, "\x7F" "abc"),
         "NetworkStorageManager: Invalid key of item 0.\n"},
        {"a key length that never ends", StorageFile(1, 1, "\xFF\xFF\xFF\xFF\xFF\x01"),
         "NetworkStorageManager: Invalid key of item 0.\n"},
        {"a twice-used key", StorageFile(1, 2, StorageItem("BannedList", "old") + StorageItem("BannedList", "new")),
         nullptr},
    };
    for (const Case& row : cases)
    {
        mLogger->lines.clear();
        WriteFileText(row.file);
        // The item held beforehand tells the outcomes apart: a good file replaces the whole set, a
        // refused one must not touch it.
        networkstorage::Items items = {{"held", {1}}};
        const bool read = networkstorage::Read(reinterpret_cast<const uint8_t*>(row.file.data()), row.file.size(),
                                               items, *mLogger);
        EXPECT_EQ(read, row.line == nullptr) << row.what;
        if (row.line != nullptr)
        {
            EXPECT_EQ(items.count("held"), 1u) << row.what << ": a refused file leaves what was held";
            EXPECT_EQ(mLogger->lines, std::vector<std::string>{row.line}) << row.what;
        }
        else
        {
            EXPECT_EQ(items.count("held"), 0u) << row.what << ": a read file replaces what was held";
            EXPECT_TRUE(mLogger->lines.empty()) << row.what;
        }
        // The store made over the file agrees.
        const auto store = Open();
        std::vector<uint8_t> out;
        // The file of no items loads as well but has no first key to ask for.
        if (row.line == nullptr && !items.empty())
            EXPECT_TRUE(store->Get(items.begin()->first, out)) << row.what;
        // Keys from the refused files. "k0" matters most: it is a sound item at the front of the
        // file with eleven, so finding it would mean that part of a refused file was kept.
        if (row.line != nullptr)
            EXPECT_FALSE(store->Get("big", out) || store->Get("short", out) || store->Get("k0", out)) << row.what;
    }
    mLogger->lines.clear();
    WriteFileText(StorageFile(1, 2, StorageItem("BannedList", "old") + StorageItem("BannedList", "new")));
    std::vector<uint8_t> out;
    ASSERT_TRUE(Open()->Get("BannedList", out));
    EXPECT_EQ(StorageText(out), "new") << "the later bytes of a twice-used key win";
}

// A file the store cannot read (one of a later version, or a damaged one) is not replaced by the next save: it is
// kept aside whole, and the store starts empty. Where it cannot be moved, it stays and nothing is written over it.
TEST_F(NetworkStorageManagerTest, AFileTheStoreCannotReadIsKeptAsideNotOverwritten)
{
    const std::string item = StorageItem("BannedList", "entries");
    // The second file ends inside its key: the five bytes are the length 10 and "Bann". Both a
    // newer version and plain damage must take the same way out.
    for (const std::string& unreadable : {StorageFile(2, 1, item), StorageFile(1, 1, item.substr(0, 5))})
    {
        // Removed so that the comparison below sees this round's copy and not the one before.
        std::filesystem::remove(FilePath().string() + ".bad");
        mLogger->lines.clear();
        WriteFileText(unreadable);
        // The store lives for this one statement: it reads and moves the file when made, and the
        // new list is on disk once it is gone.
        Open()->Set("BannedList", StorageBytes("ban"));
        EXPECT_EQ(FileText(), StorageFile(1, 1, StorageItem("BannedList", "ban")));
        EXPECT_EQ(zarntest::ReadFile(FilePath().string() + ".bad"), unreadable);
        // The first line gives the reason for the refusal, the second where the file went.
        ASSERT_EQ(mLogger->lines.size(), 2u);
        EXPECT_EQ(mLogger->lines[1], "NetworkStorageManager: The file is kept as SAVEGAME:network_banlist.bad.\n");
    }

    // The name it would be kept under is a folder that is not empty: the file stays as it is.
    std::filesystem::remove(FilePath().string() + ".bad");
    // A folder with something in it cannot be replaced by a rename, so the move fails.
    zarntest::WriteFile(FilePath().string() + ".bad/x", "x");
    mLogger->lines.clear();
    const std::string later = StorageFile(2, 0, "");
    WriteFileText(later);
    const auto store = Open();
    store->Set("BannedList", StorageBytes("ban"));
    // The ban set above is held in memory alone, as the Get below shows; writing it would destroy
    // the one copy of the unreadable file.
    EXPECT_EQ(FileText(), later);
    std::vector<uint8_t> out;
    ASSERT_TRUE(store->Get("BannedList", out));
    EXPECT_EQ(StorageText(out), "ban");
    EXPECT_EQ(mLogger->lines.back(),
              "NetworkStorageManager: The file cannot be kept as SAVEGAME:network_banlist.bad; it is left unchanged.\n");
}

TEST_F(NetworkStorageManagerTest, EveryCutOfAFileIsRefusedWithoutTakingAnyOfIt)
{
    const std::string whole =
        StorageFile(1, 2, StorageItem("BannedList", "entries") + StorageItem("second", std::string(300, 's')));
    // The file has 341 bytes: a header of 8, then items of 22 and 311. The cut at 30 is the
    // telling one: "BannedList" is complete there, but the count still promises a second item, so
    // the first must not be kept either. Length 0 is refused like the rest.
    for (size_t length = 0; length < whole.size(); ++length)
    {
        mLogger->lines.clear();
        networkstorage::Items items = {{"held", {1}}};
        EXPECT_FALSE(networkstorage::Read(reinterpret_cast<const uint8_t*>(whole.data()), length, items, *mLogger))
            << "cut at " << length;
        EXPECT_EQ(items.size(), 1u) << "cut at " << length;
        EXPECT_EQ(mLogger->lines.size(), 1u) << "cut at " << length;
        // A cut file on disk leaves a fresh store empty and working.
        WriteFileText(whole.substr(0, length));
        const auto store = Open();
        std::vector<uint8_t> out;
        EXPECT_FALSE(store->Get("BannedList", out)) << "cut at " << length;
    }
    networkstorage::Items items;
    ASSERT_TRUE(networkstorage::Read(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), items, *mLogger));
    std::vector<uint8_t> written;
    // The items stand in key order in the file built by hand, the order Write puts them in, so the
    // bytes must come out the same. The 300 bytes of "second" also take the size past one byte, as
    // 2C 01 00 00.
    networkstorage::Write(items, written);
    EXPECT_EQ(StorageText(written), whole);
}

} // namespace
