// The scripts' saves: the envelope around persistent strings, the TheSim storage rows with their callbacks,
// the names they refuse, and the file, folder and settings rows.

#include "lua_test_support.h"

#include "simlib/mure_envelope.h"
#include "systemlib/persistent_storage.h"
#include "systemlib/settings_registry.h"
#include "util/compressed_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

using namespace std::string_literals;

TEST(MureEnvelope, PlainAndCompressedBytes)
{
    // The header is the ten characters "MURE     1", then one mode character, a space for plain or
    // 'D' for compressed, and then the payload from the twelfth character on.
    EXPECT_EQ(EncodeMureData("abc", false), "MURE     1 abc");
    EXPECT_EQ(EncodeMureData("abc", true), "MURE     1D" + EncodeCompressedString("abc"));
    EXPECT_EQ(EncodeMureData("", false), "MURE     1 ");
}

TEST(MureEnvelope, DecodingTable)
{
    // Also serves as plain payload below: with any mode other than 'D' these bytes must come back
    // still packed.
    const std::string compressed = EncodeCompressedString("packed text");
    struct Case
    {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"MURE     1 abc", "abc"},
        {"abc", "abc"},
        {"", ""},
        // Exactly ten characters is too short for a header.
        {"MURE     1", "MURE     1"},
        {"MURE     1 ", ""},
        // Only an upper-case 'D' means compressed; the version digits are not read.
        {"MURE     1d" + compressed, compressed},
        {"MURE     2 abc", "abc"},
        {"MURE     1D" + compressed, "packed text"},
        {"MURE     1X" + compressed, compressed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeMureData(c.input), c.expected) << c.input;
}

TEST(MureEnvelope, RoundTripsKeepEveryByte)
{
    // The long run checks that a text of 5003 characters keeps its tail. The s suffix on the last
    // text matters: without it the string would end at its first zero byte.
    const std::string texts[] = {"", "abc", std::string(5000, 'x') + "end", "with\0zero\0bytes"s};
    for (const std::string& text : texts)
        for (bool compress : {false, true})
            EXPECT_EQ(DecodeMureData(EncodeMureData(text, compress)), text) << text.size() << " " << compress;
    // A text with a zero byte cannot travel compressed, so it is stored plainly.
    EXPECT_EQ(EncodeMureData("a\0b"s, true), "MURE     1 a\0b"s);
}

TEST(MureEnvelope, UserFileWithoutHeaderIsABareBlob)
{
    // Here bytes without a header are unpacked as a compressed blob, and the result is empty if
    // that fails. DecodeMureData would hand the same bytes back unchanged.
    EXPECT_EQ(DecodeMureUserFile(EncodeCompressedString("blob")), "blob");
    EXPECT_EQ(DecodeMureUserFile("MURE     1 plain"), "plain");
    EXPECT_EQ(DecodeMureUserFile("not a blob"), "");
}

// A simulation whose storage root is the mounted save folder.
class StorageRowsTest : public luatest::SimulationTest
{
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        ASSERT_GE(zarn::MountDirectory(mSaves.Str().c_str(), "SAVEGAME", false), 0);
        // `answer` joins the arguments of one callback with commas; `Answers` joins the callbacks
        // with semicolons and empties the list. So "true,abc" is one callback with two arguments,
        // "true;false" is two callbacks, and an empty text means that none ran. A nil argument
        // would show as "nil".
        ASSERT_TRUE(Start(R"lua(
answers = {}
function answer(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    answers[#answers + 1] = table.concat(parts, ",")
end
function Answers() local text = table.concat(answers, ";") answers = {} return text end
)lua"));
    }
    void TearDown() override
    {
        // Released by hand so that the storage is gone before the base fixture takes itself down.
        mStorage.reset();
        SimulationTest::TearDown();
    }

    zarntest::TempDir mSaves;
    // Declared after mSaves, so it is also destroyed before the folder it writes to. It is built
    // before SetUp mounts SAVEGAME, which is why it gets a mount name and not a path.
    std::unique_ptr<PersistentStorage> mStorage = std::make_unique<PersistentStorage>("SAVEGAME:");
};

TEST_F(StorageRowsTest, StringIsWrittenReadBackAndErasedWithCallbacksBeforeReturn)
{
    // Each callback has run by the time the call returns, so "Noted" right after sees it.
    EXPECT_EQ(Run("TheSim:SetPersistentString('profile', 'abc', answer) return Answers()"), "true");
    // With the callback in third place and no compress flag, the text is stored plainly.
    EXPECT_EQ(mSaves.Read("profile"), "MURE     1 abc");
    // No temporary file may stay beside the finished save.
    EXPECT_FALSE(std::filesystem::exists(mSaves.Path() / "profile.tmp"));

    // The longer form takes the compress flag before the callback.
    EXPECT_EQ(Run("TheSim:SetPersistentString('packed', 'abc', true, answer) return Answers()"), "true");
    EXPECT_EQ(mSaves.Read("packed"), "MURE     1D" + EncodeCompressedString("abc"));
    EXPECT_EQ(Run("TheSim:SetPersistentString('plain', 'abc', false, answer) return Answers()"), "true");
    EXPECT_EQ(mSaves.Read("plain"), "MURE     1 abc");

    // Reading undoes the envelope and the compression, so a script need not know how the text was
    // stored.
    EXPECT_EQ(Run("TheSim:GetPersistentString('packed', answer) return Answers()"), "true,abc");
    EXPECT_EQ(Run("TheSim:CheckPersistentStringExists('profile', answer) return Answers()"), "true");
    EXPECT_EQ(Run("TheSim:ErasePersistentString('profile', answer) return Answers()"), "true");
    EXPECT_FALSE(std::filesystem::exists(mSaves.Path() / "profile"));
    EXPECT_EQ(Run("TheSim:CheckPersistentStringExists('profile', answer) return Answers()"), "false");
    // A missing save still answers, with false and an empty string; a nil in its place would read
    // "false,nil".
    EXPECT_EQ(Run("TheSim:GetPersistentString('profile', answer) return Answers()"), "false,");

    // Without a callback the erase still happens.
    EXPECT_EQ(Run("TheSim:ErasePersistentString('plain') return Answers()"), "");
    EXPECT_FALSE(std::filesystem::exists(mSaves.Path() / "plain"));
}

TEST_F(StorageRowsTest, StoredBytesComeBackWhole)
{
    // Compression is asked for, but the zero bytes force plain storage, and the answer is still
    // true.
    EXPECT_EQ(Run("TheSim:SetPersistentString('bin', 'a\\0b\\0c', true, answer) return Answers()"), "true");
    // The length is checked as well as the content: a text cut at its first zero byte would have
    // length 1 instead of 5.
    EXPECT_EQ(Run("local got TheSim:GetPersistentString('bin', function(ok, text) got = text end) return #got, "
                  "got == 'a\\0b\\0c'"),
              "5|true");
    // Written by hand, without an envelope: delivered as it is.
    mSaves.Write("handmade", "{ level = 3 }");
    EXPECT_EQ(Run("TheSim:GetPersistentString('handmade', answer) return Answers()"), "true,{ level = 3 }");
    // An empty file is not a complete save.
    mSaves.Write("empty", "");
    EXPECT_EQ(Run("TheSim:GetPersistentString('empty', answer) return Answers()"), "false,");
    // The same decoding offered directly to scripts, with no file or callback involved.
    EXPECT_EQ(Run("return TheSim:DecodeMureData('MURE     1 xyz'), TheSim:DecodeMureData('xyz')"), "xyz|xyz");
}

TEST_F(StorageRowsTest, NamesLeavingTheRootAreRefused)
{
    const std::filesystem::path outside = mData.Path() / "escaped";
    // Climbing out through a folder, climbing directly, an absolute path, another mount's name,
    // and climbing with backslashes.
    for (const char* name : {"a/../../escaped", "../escaped", "/tmp/escaped", "SETTINGS:escaped", "x/..\\..\\e"})
    {
        SCOPED_TRACE(name);
        // Lua's long brackets read no escapes, so the backslashes arrive exactly as written.
        const std::string quoted = "[[" + std::string(name) + "]]";
        EXPECT_EQ(Run("TheSim:SetPersistentString(" + quoted + ", 'data', answer) return Answers()"), "false");
        // A refused name answers just like a missing file, so the callback runs in either case.
        EXPECT_EQ(Run("TheSim:GetPersistentString(" + quoted + ", answer) return Answers()"), "false,");
        EXPECT_EQ(Run("TheSim:ErasePersistentString(" + quoted + ", answer) return Answers()"), "false");
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    // Reading and checking need a function to answer to; anything else raises a script error,
    // while an erase may go without one.
    EXPECT_NE(Run("TheSim:GetPersistentString('profile', 'not a function')").find("error: "), std::string::npos);
    EXPECT_NE(Run("TheSim:CheckPersistentStringExists('profile')").find("error: "), std::string::npos);
}

TEST_F(StorageRowsTest, EmptyingAFolderStaysInsideTheRoot)
{
    mSaves.Write("session/a", "1");
    mSaves.Write("session/sub/b", "2");
    mSaves.Write("keep", "3");
    // An empty name would mean the root itself. "SAVEGAME:session" is refused although it points
    // inside the root, because a mount name is not accepted here at all.
    for (const char* folder : {"", "..", "../", "session/../..", "/", "SETTINGS:", "SAVEGAME:session"})
    {
        SCOPED_TRACE(folder);
        EXPECT_EQ(Run("TheSim:EmptyPersistentDirectory([[" + std::string(folder) + "]], answer) return Answers()"),
                  "false");
    }
    // Both files must outlive all the refused calls, or a refusal came only after something was
    // deleted.
    EXPECT_EQ(mSaves.Read("keep"), "3");
    EXPECT_EQ(mSaves.Read("session/a"), "1");

    EXPECT_EQ(Run("TheSim:EmptyPersistentDirectory('session', answer) return Answers()"), "true");
    EXPECT_TRUE(std::filesystem::is_directory(mSaves.Path() / "session"));
    // Every file goes; the folder stays, and so do its sub-folders, emptied.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mSaves.Path() / "session"))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    EXPECT_EQ(mSaves.Read("keep"), "3");
    // A folder that does not exist counts as already empty, so the answer is true.
    EXPECT_EQ(Run("TheSim:EmptyPersistentDirectory('never_made', answer) return Answers()"), "true");
}

// A coroutine's call answers through the main state like any other; before, the main state's own stack top
// was called in place of the callback, which froze the game with a script error.
TEST_F(StorageRowsTest, EmptyingAFolderFromACoroutineAnswersItsCallback)
{
    // Gives the first call a file to delete, so its effect can be seen on disk as well as in the
    // answer.
    mSaves.Write("session/a", "1");
    // One accepted and one refused call from the same coroutine. Both answers go into the global
    // list, which is read after the coroutine has ended, hence "true;false".
    EXPECT_EQ(Run("local co = coroutine.create(function() "
                  "  TheSim:EmptyPersistentDirectory('session', answer) "
                  "  TheSim:EmptyPersistentDirectory('..', answer) "
                  "  return 'done' "
                  "end) "
                  "local ok, result = coroutine.resume(co) return ok, result, Answers()"),
              "true|done|true;false");
    EXPECT_FALSE(std::filesystem::exists(mSaves.Path() / "session" / "a"));
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

TEST_F(StorageRowsTest, EditorFilesOnlyGoToRelativeCheckedPaths)
{
    // Editor files go to the data folder, not to the save folder that the other rows use.
    EXPECT_EQ(Run("TheSim:SaveEditorFile('levels/room.lua', 'return {}', answer) return Answers()"), "true");
    EXPECT_EQ(mData.Read("levels/room.lua"), "return {}");
    const std::string outside = (mSaves.Path() / "editor_escape").string();
    // An absolute path, a climbing one, a mount name and a drive letter. The s suffixes give every
    // element the type of `outside`, which the braced list needs.
    for (const std::string& path : {outside, "../../editor_escape"s, "SAVEGAME:editor_escape"s, "C:/x"s})
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(Run("TheSim:SaveEditorFile([[" + path + "]], 'x', answer) return Answers()"), "false");
    }
    // The absolute path and the SAVEGAME: name would both have landed on this file.
    EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(StorageRowsTest, UserFilesAreReadOnlyFromTheStorageRoot)
{
    // Write returns the full path of the new file, and LoadUserFile takes such paths rather than
    // names relative to the root.
    const std::string inside = mSaves.Write("exported", "MURE     1 shared level");
    const std::string blob = mSaves.Write("blob", EncodeCompressedString("bare"));
    const std::string outside = mData.Write("secret", "MURE     1 not yours");
    EXPECT_EQ(Run("return TheSim:LoadUserFile([[" + inside + "]])"), "shared level");
    EXPECT_EQ(Run("return TheSim:LoadUserFile([[" + blob + "]])"), "bare");
    // A refusal returns no value at all, not even nil, which is why the results are counted with
    // select.
    EXPECT_EQ(Run("return select('#', TheSim:LoadUserFile([[" + outside + "]]))"), "0");
    // This path begins with the root's own text and then climbs out, so comparing the beginning
    // alone would let it through.
    EXPECT_EQ(Run("return select('#', TheSim:LoadUserFile([[" + mSaves.Str() + "/../secret]]))"), "0");
    EXPECT_EQ(Run("return select('#', TheSim:LoadUserFile([[" + mSaves.Str() + "/missing]]))"), "0");
}

TEST_F(StorageRowsTest, FileRows)
{
    // Written in reverse so that the expected order below is not simply the order of creation.
    mData.Write("maps/b.txt", "");
    mData.Write("maps/a.txt", "");
    mData.Write("maps/c/x.txt", "");
    EXPECT_EQ(Run("return table.concat(TheSim:ListFiles('maps/', '*'), ',')"), "a.txt,b.txt");
    // By default only files are listed. 3 adds the sub-folder by its bare name, and 2 lists the
    // sub-folder alone. x.txt never shows up, so the listing does not descend.
    EXPECT_EQ(Run("return table.concat(TheSim:ListFiles('maps/', '*', 3), ',')"), "a.txt,b.txt,c");
    EXPECT_EQ(Run("return table.concat(TheSim:ListFiles('maps/', '*', 2), ',')"), "c");
    EXPECT_EQ(Run("return TheSim:FileExists('maps/a.txt'), TheSim:FileExists('maps/none.txt')"), "true|false");

    const std::string file = mData.Write("stamped", "x");
    const std::string stamp = Run("return TheSim:GetFileModificationTime([[" + file + "]])");
    // The time is handed over as text of fixed width, sixteen lower-case hex digits, not as a
    // number.
    EXPECT_EQ(stamp.size(), 16u);
    EXPECT_EQ(stamp.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Failure follows the Lua habit of returning nil and a message, and the message names the
    // path.
    EXPECT_EQ(Run("return TheSim:GetFileModificationTime('/no/such/file')"),
              "nil|cannot obtain information from file '/no/such/file': No such file or directory");
}

TEST_F(StorageRowsTest, SettingsRowsWithoutIniDocuments)
{
    // Without a registry the write is dropped without an error, so the intro setting still reads
    // as false.
    EXPECT_EQ(Run("TheSim:SetSetting('MISC', 'intro_movie', 'true') return TheSim:ShouldPlayIntroMovie()"), "false");
    // An unavailable setting yields no value rather than nil.
    EXPECT_EQ(Run("return select('#', TheSim:GetSetting('MISC', 'intro_movie'))"), "0");
    EXPECT_EQ(Run("return select('#', TheSim:GetLocalSetting('MISC', 'intro_movie'))"), "0");
    EXPECT_NE(Run("TheSim:GetSetting('MISC')").find("error: "), std::string::npos);
}

TEST_F(StorageRowsTest, SettingsRowsWriteTheClientDocumentButNoLineBreaks)
{
    cSettingsRegistry registry;
    CSimpleIniA client;
    registry.AttachDocument("client", &client, {});
    // The global points at a local object, so it has to be cleared before this test returns.
    gSettingsRegistry = &registry;
    EXPECT_EQ(Run("TheSim:SetSetting('MISC', 'intro_movie', 'True') return TheSim:ShouldPlayIntroMovie()"), "true");
    // A text that would add lines to the settings file changes nothing.
    for (const char* call : {"TheSim:SetSetting('MISC', 'intro_movie', 'no\\n[graphics]\\nwindow_width = 1')",
                             "TheSim:SetSetting('MISC\\r', 'intro_movie', 'false')",
                             "TheSim:SetSetting('MISC', 'intro\\nmovie', 'false')"})
        EXPECT_EQ(Run(std::string(call) + " return TheSim:ShouldPlayIntroMovie()"), "true") << call;
    // One line for each refused call: a line feed in the value, a carriage return in the section
    // and a line feed in the key.
    EXPECT_EQ(luatest::CountLogged("SetSetting ignored: a section, key or value holds a line break"), 3u);
    // The text is kept as the script wrote it, capital letter included, though it was read as true
    // above.
    EXPECT_STREQ(client.GetValue("MISC", "intro_movie", ""), "True");
    // SimpleIni returns -1 for a section that does not exist, so the injected header created none.
    EXPECT_EQ(client.GetSectionSize("graphics"), -1);
    gSettingsRegistry = nullptr;
}

TEST_F(StorageRowsTest, StorageChecks)
{
    EXPECT_EQ(Run("return TheSim:CanReadConfigurationDirectory(), TheSim:CanWriteConfigurationDirectory()"),
              "true|true");
    // math.type tells whole numbers from floats, so the free space must be pushed as a Lua
    // integer.
    EXPECT_EQ(Run("return TheSim:HasEnoughFreeDiskSpace(), math.type(TheSim:GetFreeDiskSpace())"), "true|integer");
    // Both disk space rows were called, yet the figure is logged once.
    EXPECT_EQ(luatest::CountLogged("Available disk space for save files: "), 1u);
}

} // namespace
