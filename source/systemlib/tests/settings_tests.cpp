/*
 * Exercises cSettings against real ini files in a temporary folder, which the fixture mounts under
 * the name SETTINGS so that the class and the test reach the same files. Values enter through
 * SetInt, the document or Load and come back through the typed getters or as raw text after Save.
 * What Load finds also decides whether a later Save on the same object may write that path.
 * Separate tests cover the ini text check and a registry that lends out documents owned elsewhere.
 */
#include "systemlib/settings.h"

#include "main_log_capture.h"
#include "support/test_support.h"
#include "systemlib/ini_text.h"
#include "systemlib/settings_registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <list>
#include <string>

namespace
{

namespace fs = std::filesystem;
using systemlibtest::MainLogCapture;

class SettingsTest : public testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test goes on without its mount.
    void SetUp() override { ASSERT_GE(zarn::MountDirectory(mDir.Str().c_str(), "SETTINGS", true), 0); }

    MainLogCapture mLog;
    zarntest::TempDir mDir;
};

// The two getters judge the same text differently. GetBool goes by the leading characters: 12ab is
// true for its 1, 0x1F is false for its 0, and Oz gives the default because the o needs an n or f
// after it. GetInt wants a number up to the very end, so 12ab and a trailing blank give the
// default, while values beyond 32 bits are clamped: 2147483648 becomes INT32_MAX.
TEST_F(SettingsTest, TypedQueriesReadValuesOrFallBackToTheirDefaults)
{
    const struct
    {
        std::string value; // "63" and "64": that many characters of a zero-padded 12
        int boolean;       // -1: the default
        bool intIsDefault;
        int32_t integer;
    } cases[] = {
        {"On", 1, true, 0},
        {"oN", 1, true, 0},
        {"off", 0, true, 0},
        {"OFF", 0, true, 0},
        {"Oz", -1, true, 0},
        {"yes", 1, true, 0},
        {"Nope", 0, true, 0},
        {"true", 1, true, 0},
        {"False", 0, true, 0},
        {"2", -1, false, 2},
        {"1", 1, false, 1},
        {"0x1F", 0, false, 31},
        {"0X1f", 0, false, 31},
        {"0x", 0, true, 0},
        {"12ab", 1, true, 0},
        {"42 ", -1, true, 0},
        {" 42", -1, false, 42},
        {"-5", -1, false, -5},
        {"+7", -1, false, 7},
        {"-", -1, true, 0},
        {"2147483647", -1, false, INT32_MAX},
        {"2147483648", -1, false, INT32_MAX},
        {"-2147483649", -1, false, INT32_MIN},
        {"0xFFFFFFFF", 0, false, INT32_MAX},
        {"99999999999999999999999", -1, false, INT32_MAX},
        {"", -1, true, 0},
        // 63 characters still read; 64 and more are no number at all.
        {"63", 0, false, 12},
        {"64", 0, true, 0},
    };
    cSettings settings;
    for (auto c : cases)
    {
        // The loop variable is a copy, so the table keeps its markers. Marker 63 becomes 61 zeros
        // plus 12, which makes 63 characters; marker 64 becomes 62 zeros plus 12.
        if (c.value == "63" || c.value == "64")
            c.value = std::string(size_t(std::stoi(c.value)) - 2, '0') + "12";
        settings.GetDocument().SetValue("values", "key", c.value.c_str(), nullptr, true);
        // Both defaults are tried because one alone could not tell a fallback from a value that
        // reads the same.
        for (bool defaultBool : {false, true})
        {
            const bool expected = c.boolean < 0 ? defaultBool : c.boolean == 1;
            EXPECT_EQ(settings.GetBool("values", "key", defaultBool), expected) << '"' << c.value << '"';
        }
        EXPECT_EQ(settings.GetInt("values", "key", -77), c.intIsDefault ? -77 : c.integer) << '"' << c.value << '"';
    }
}

TEST_F(SettingsTest, SectionsAndKeysMatchInAnyCaseAndMissingOnesGiveDefaults)
{
    mDir.Write("settings.ini", "[GRAPHICS]\nWindow_Width = 1280\nframelimiter_mode=3\n");
    cSettings settings;
    ASSERT_TRUE(settings.Load("SETTINGS:settings.ini"));
    const struct
    {
        const char* section;
        const char* key;
        int32_t defaultValue;
        int32_t expected;
    } cases[] = {
        {"graphics", "window_width", 1920, 1280},
        {"Graphics", "WINDOW_WIDTH", 1920, 1280},
        {"gRaPhIcS", "window_WIDTH", 1920, 1280},
        {"graphics", "framelimiter_mode", 1, 3},
        {"graphics", "window_x", INT32_MAX, INT32_MAX},
        {"graphics", "window_height", 1080, 1080},
        {"developer", "window_width", 5, 5},
        {nullptr, "window_width", 6, 6},
        {"graphics", nullptr, 7, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings.GetInt(c.section, c.key, c.defaultValue), c.expected)
            << (c.section ? c.section : "null") << "/" << (c.key ? c.key : "null");
    EXPECT_TRUE(settings.GetBool("developer", "report_lua_crash", true));
    EXPECT_FALSE(settings.GetBool(nullptr, nullptr, false));

    // The write must find the existing entry despite the different case; a second entry beside it
    // could leave 1280 to be read.
    settings.SetInt("Graphics", "WINDOW_WIDTH", -640);
    EXPECT_EQ(settings.GetInt("graphics", "window_width", 0), -640);
    // A null section or key makes SetInt store nothing, so looking up s and k still falls back to
    // 9.
    settings.SetInt(nullptr, "k", 1);
    settings.SetInt("s", nullptr, 1);
    EXPECT_EQ(settings.GetInt("s", "k", 9), 9);
}

TEST_F(SettingsTest, SaveThenLoadReproducesTheDocument)
{
    cSettings settings;
    settings.SetInt("graphics", "window_width", 1600);
    settings.SetInt("graphics", "window_x", -20);
    settings.SetInt("graphics", "window_width", 1700);
    settings.GetDocument().SetValue("MISC", "netbook_mode", "true");
    settings.GetDocument().SetValue("developer", "report_lua_crash", "off");
    ASSERT_TRUE(settings.Save("SETTINGS:settings.ini"));

    const std::string text = mDir.Read("settings.ini");
    EXPECT_NE(text.find("window_width = 1700"), std::string::npos) << text;
    EXPECT_EQ(text.find("1600"), std::string::npos) << text;
    // With position 0, rfind can match at the very start alone, so nothing precedes this header.
    // The section added first is written first, although developer would sort ahead of graphics by
    // name.
    EXPECT_NE(text.rfind("[graphics]", 0), std::string::npos) << text;
    EXPECT_EQ(zarntest::CountTemporaryFiles(mDir.Path()), 0u);

    cSettings loaded;
    ASSERT_TRUE(loaded.Load("SETTINGS:settings.ini"));
    CSimpleIniA::TNamesDepend sections;
    settings.GetDocument().GetAllSections(sections);
    CSimpleIniA::TNamesDepend loadedSections;
    loaded.GetDocument().GetAllSections(loadedSections);
    EXPECT_EQ(sections.size(), loadedSections.size());
    for (const auto& section : sections)
    {
        CSimpleIniA::TNamesDepend keys;
        settings.GetDocument().GetAllKeys(section.pItem, keys);
        CSimpleIniA::TNamesDepend loadedKeys;
        loaded.GetDocument().GetAllKeys(section.pItem, loadedKeys);
        EXPECT_EQ(keys.size(), loadedKeys.size()) << section.pItem;
        // The key counts already match, so extra keys are ruled out; a lost or renamed one reads
        // as "missing" and differs from the saved value.
        for (const auto& key : keys)
            EXPECT_STREQ(loaded.GetDocument().GetValue(section.pItem, key.pItem, "missing"),
                         settings.GetDocument().GetValue(section.pItem, key.pItem))
                << section.pItem << "/" << key.pItem;
    }
    EXPECT_FALSE(loaded.GetBool("developer", "report_lua_crash", true));
    EXPECT_TRUE(mLog.Contains("SETTINGS:")) << testing::PrintToString(mLog.Lines());
}

// The object never loaded the old section, so the file must end up with the document's content and
// not a merge of both.
TEST_F(SettingsTest, SaveReplacesTheOldFileWhole)
{
    mDir.Write("settings.ini", "[old]\nstale = 1\n");
    cSettings settings;
    settings.SetInt("new", "fresh", 2);
    ASSERT_TRUE(settings.Save("SETTINGS:settings.ini"));
    const std::string text = mDir.Read("settings.ini");
    EXPECT_EQ(text.find("stale"), std::string::npos) << text;
    EXPECT_NE(text.find("fresh = 2"), std::string::npos) << text;
}

TEST_F(SettingsTest, FailedSaveReportsFalseAndLeavesNoTemporaryFile)
{
    // A folder in the way of the file: the replacing rename cannot succeed.
    fs::create_directories(mDir.Path() / "blocked.ini" / "inside");
    cSettings settings;
    settings.SetInt("graphics", "window_width", 1);
    EXPECT_FALSE(settings.Save("SETTINGS:blocked.ini"));
    EXPECT_TRUE(fs::is_directory(mDir.Path() / "blocked.ini" / "inside"));
    EXPECT_EQ(zarntest::CountTemporaryFiles(mDir.Path()), 0u);
    EXPECT_TRUE(mLog.Contains("SETTINGS: failed to save SETTINGS:blocked.ini"));

    // No mount resolves the path.
    EXPECT_FALSE(settings.Save("NOWHERE:settings.ini"));
}

TEST_F(SettingsTest, MissingFileLoadsNothingAndLoadingMerges)
{
    cSettings settings;
    settings.SetInt("graphics", "window_width", 1234);
    EXPECT_FALSE(settings.Load("SETTINGS:absent.ini"));
    EXPECT_EQ(settings.GetInt("graphics", "window_width", 0), 1234);

    // This file names just the height, so the width of 1234 must survive from the earlier SetInt:
    // loading adds to the document.
    mDir.Write("more.ini", "[graphics]\nwindow_height = 720\n");
    ASSERT_TRUE(settings.Load("SETTINGS:more.ini"));
    EXPECT_EQ(settings.GetInt("graphics", "window_width", 0), 1234);
    EXPECT_EQ(settings.GetInt("graphics", "window_height", 0), 720);
}

// A file the ini reader would take only in part is not read, and not replaced by the next save either: it is
// kept beside the new one for the player.
TEST_F(SettingsTest, AnUnreadableFileIsKeptAsideAndTheDefaultsHold)
{
    const struct
    {
        const char* what;
        // Texts with a zero byte need an explicit length, since construction from a plain literal
        // would stop at that byte. The second row counts 11 + 19 + 1 + 13 = 44 characters.
        std::string text;
    } cases[] = {
        {"random bytes", std::string("\x8f\x01[zz\xfe\x00\x13\x37 no ini here\n\xff\xfe", 24)},
        {"a zero byte in the middle", std::string("[graphics]\nwindow_width = 800\n\0window_x = 5\n", 44)},
        {"a line that is no ini line", "[graphics]\nwindow_width 800\n"},
        {"a key on its section's line", "[graphics] window_width = 800\n"},
        {"a section left open", "[graphics = 1\nwindow_width = 800\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mDir.Write("settings.ini", c.text);
        // The copy kept in the previous round is removed first, so the later read proves what this
        // round moved.
        fs::remove(mDir.Path() / "settings.ini.bad");
        const std::string line = "SETTINGS: SETTINGS:settings.ini is not readable; it is kept as "
                                 "SETTINGS:settings.ini.bad";
        // All rows share one log capture and expect the same line, so the count must grow by
        // exactly one per load.
        const size_t before = mLog.Count(line);
        cSettings settings;
        EXPECT_FALSE(settings.Load("SETTINGS:settings.ini"));
        // In the zero byte row the width of 800 stands before the bad byte, so a reader that
        // stopped there would have taken it. Getting 1920 shows that no part of a rejected file is
        // used.
        EXPECT_EQ(settings.GetInt("graphics", "window_width", 1920), 1920);
        EXPECT_EQ(mLog.Count(line), before + 1) << testing::PrintToString(mLog.Lines());
        EXPECT_EQ(mDir.Read("settings.ini.bad"), c.text);
        EXPECT_FALSE(fs::exists(mDir.Path() / "settings.ini"));

        settings.SetInt("graphics", "window_width", 1280);
        ASSERT_TRUE(settings.Save("SETTINGS:settings.ini"));
        EXPECT_EQ(mDir.Read("settings.ini.bad"), c.text);
        EXPECT_NE(mDir.Read("settings.ini").find("window_width = 1280"), std::string::npos);
    }
}

// When the move fails, the player's data still sits under the original name. The object therefore
// has to remember the refused path from Load to Save. The refusal covers that path alone, as the
// save of other.ini shows.
TEST_F(SettingsTest, AnUnreadableFileThatCannotBeMovedAsideIsNeverSavedOver)
{
    const std::string garbage("[graphics]\nwindow_width = 800\n\0rest", 35);
    mDir.Write("settings.ini", garbage);
    // A folder holding a file in the way of the kept copy.
    mDir.Write("settings.ini.bad/inside", "x");
    cSettings settings;
    EXPECT_FALSE(settings.Load("SETTINGS:settings.ini"));
    EXPECT_TRUE(mLog.Contains("SETTINGS: SETTINGS:settings.ini is not readable and cannot be kept as "
                              "SETTINGS:settings.ini.bad; it is left unchanged"))
        << testing::PrintToString(mLog.Lines());
    EXPECT_FALSE(settings.Save("SETTINGS:settings.ini"));
    EXPECT_TRUE(mLog.Contains("SETTINGS: SETTINGS:settings.ini was not readable; it is left unchanged"));
    EXPECT_EQ(mDir.Read("settings.ini"), garbage);
    // Other files are saved as ever.
    EXPECT_TRUE(settings.Save("SETTINGS:other.ini"));
}

// A key needs an equals sign; a colon does not do. A section header must close on its own line,
// and blanks or a comment may follow it, but no other text. A leading byte order mark is skipped.
// A lone carriage return ends a line: the last row fails because its unclosed header then counts
// as a line of its own instead of the tail of the note.
TEST(IniTextTest, OnlyIniLinesMakeAWellFormedFile)
{
    const struct
    {
        std::string text;
        bool wellFormed;
    } cases[] = {
        {"", true},
        {"[DATA COLLECTION]\r\nenabled = true\r\n\r\n; note\n# note\n[METRICS]\ncached_jwt = x\n", true},
        {"\xEF\xBB\xBF[DATA COLLECTION]\nenabled=false", true},
        {"[DATA COLLECTION]\nenabled: false\n", false},
        {"[DATA COLLECTION\nenabled = true\n", false},
        {"[DATA COLLECTION] enabled = true\n", false},
        {"[DATA COLLECTION]]\n", false},
        {"[DATA COLLECTION] ; what the player agreed to\nenabled = true\n", true},
        {"[DATA COLLECTION]\t# note\n", true},
        {"[DATA COLLECTION] note\n", false},
        {"[DATA COLLECTION = true\nenabled = true\n]\n", false},
        {"  [DATA COLLECTION]  \t\r\n", true},
        {"[DATA COLLECTION]\renabled = true\r", true},
        {"; note\r[DATA COLLECTION = true\nenabled = true\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWellFormedIniText(c.text.data(), c.text.size()), c.wellFormed) << c.text;
    const std::string withZero("[A]\nk = v\n\0k2 = v2\n", 20);
    EXPECT_FALSE(IsWellFormedIniText(withZero.data(), withZero.size()));
}

TEST(SettingsRegistry, HoldsNoDocumentsAndNeverSaves)
{
    cSettingsRegistry registry;
    EXPECT_EQ(registry.GetAgreementsIni(), nullptr);
    EXPECT_EQ(registry.GetClientIni(), nullptr);
    EXPECT_EQ(registry.GetLocalIni(), nullptr);
    EXPECT_EQ(registry.Find(nullptr), nullptr);
    EXPECT_FALSE(registry.SaveAgreementsIni());
}

TEST(SettingsRegistry, AttachedDocumentsAreTheOwnersAndSaveThroughThem)
{
    cSettingsRegistry registry;
    CSimpleIniA agreements;
    CSimpleIniA client;
    int saves = 0;
    bool saveResult = true;
    // Both locals are captured by reference, so flipping saveResult later changes what the next
    // save reports, and saves counts the calls that reach the owner.
    registry.AttachDocument("agreements", &agreements, [&] {
        ++saves;
        return saveResult;
    });
    registry.AttachDocument("client", &client, {});
    EXPECT_EQ(registry.GetAgreementsIni(), &agreements);
    EXPECT_EQ(registry.GetClientIni(), &client);
    EXPECT_EQ(registry.GetLocalIni(), nullptr);
    EXPECT_EQ(registry.Find("Agreements"), nullptr) << "names are exact";

    // The registry hands out the owner's pointer, so this write shows in agreements without a
    // save. The document must therefore stay alive while it is attached.
    registry.GetAgreementsIni()->SetValue("DATA_COLLECTION", "1", "false");
    EXPECT_STREQ(agreements.GetValue("DATA_COLLECTION", "1", ""), "false") << "one copy, the owner's";
    EXPECT_TRUE(registry.SaveAgreementsIni());
    saveResult = false;
    EXPECT_FALSE(registry.SaveAgreementsIni()) << "a failed write is reported";
    EXPECT_EQ(saves, 2);

    // Detaching drops the save function together with the pointer: the next save reports false and
    // the count stays at 2.
    registry.DetachDocument("agreements");
    EXPECT_EQ(registry.GetAgreementsIni(), nullptr);
    EXPECT_FALSE(registry.SaveAgreementsIni());
    EXPECT_EQ(saves, 2);
}

} // namespace
