// Report archives as the game packs them: player feedback beside earlier reports, the save folder without
// its replays, the manifest in virtual paths, the Lua-error report, and the upload's answer reaching the
// scripts; the kept screenshot goes with a cancelled report.

#include "online_test_support.h"

#include "gamelib/report_zip_files.h"
#include "simlib/feedback_request.h"
#include "simlib/simulation.h"
#include "support/lua_run.h"
#include "zarn_sys/memory_stream.h"

#include <minizip/unzip.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace gametest
{
namespace
{

using ArchiveEntries = std::map<std::string, std::string>;

// Every entry of a zip file on disk, by name; empty when it cannot be read.
ArchiveEntries ReadZip(const std::filesystem::path& path)
{
    ArchiveEntries entries;
    unzFile zip = unzOpen(path.c_str());
    // A zip that cannot be opened gives an empty map, so a comparison of names fails with a
    // readable difference, while a lookup with at() throws.
    if (zip == nullptr)
        return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip))
    {
        // minizip ends the name with a zero only when it is shorter than the buffer, so entry
        // names must stay under 512 characters.
        char name[512];
        unz_file_info info{};
        unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
        // Sized from the entry's header, so that one read takes the whole entry; an entry of no
        // bytes gives an empty string.
        std::string bytes(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        unzCloseCurrentFile(zip);
        // The map sorts by name and keeps one value per name: the order of packing is lost, and a
        // second entry of the same name would replace the first.
        entries[name] = bytes;
    }
    unzClose(zip);
    return entries;
}

// The names come out in the map's sorted order, so expected lists must be written sorted too,
// whatever order the game packs in.
std::vector<std::string> Names(const ArchiveEntries& entries)
{
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.first);
    return names;
}

// Gives each test a server that answers uploads and a save folder holding two files to keep and
// two replays to leave out. Tests then make the game themselves, after writing any further files
// they need.
class FeedbackArchiveTest : public OnlineGameTest
{
protected:
    void SetUp() override
    {
        OnlineGameTest::SetUp();
        // What the game writes as FEEDBACK:feedback_1.zip is checked on disk as
        // feedback/feedback_1.zip under the test's root, and SAVEROOT: likewise under storage.
        zarn::MountDirectory((mRoot.Path() / "feedback").c_str(), "FEEDBACK", true);
        zarn::MountDirectory((mRoot.Path() / "storage").c_str(), "SAVEROOT", true);
        mSettings.GetDocument().SetValue("ONLINE", "feedback_service", mServer.BaseUrl().c_str());
        mServer.Reply("/submit", 200, "filed");
        mRoot.Write("saves/profile", "profile bytes");
        mRoot.Write("saves/slot1/world", "world bytes");
        // Neither replay may turn up in savedata.zip. The second name shows that the exclusion
        // goes beyond a file called exactly "replay".
        mRoot.Write("saves/replay", "replay bytes");
        mRoot.Write("saves/replay_old", "old replay");
    }

    // Reads a zip packed inside another. minizip's unzOpen takes a path, so the bytes go to a file
    // first; the result holds its own copies and does not depend on that file afterwards.
    ArchiveEntries Nested(const std::string& bytes) const
    {
        const std::string path = mRoot.Write("nested.zip", bytes);
        return ReadZip(path);
    }

    // A report with text only. The include flags keep their defaults, so a test switches on just
    // what it examines; experience 2 is the one uploaded as "seasoned".
    FeedbackRequest Request() const
    {
        FeedbackRequest request;
        request.title = "It broke";
        request.description = "the door";
        request.category = "bug";
        request.experienceIndex = 2;
        return request;
    }
};

TEST_F(FeedbackArchiveTest, ReportGoesBesideEarlierOnesUnlessTheSaveIsIncluded)
{
    mRoot.Write("feedback/feedback_1.zip", "one");
    mRoot.Write("feedback/feedback_2.zip", "two");
    TestGame& game = MakeGame();
    const std::string path = game.CreateFeedback(Request());
    // Files 1 and 2 exist, so the report becomes number 3. The path handed back is the real one on
    // disk, not the FEEDBACK: one.
    EXPECT_EQ(path, (mRoot.Path() / "feedback" / "feedback_3.zip").string());
    EXPECT_TRUE(std::filesystem::exists(mRoot.Path() / "feedback" / "feedback_1.zip"));
    EXPECT_TRUE(std::filesystem::exists(mRoot.Path() / "feedback" / "feedback_2.zip"));
    const ArchiveEntries entries = ReadZip(path);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"manifest.txt"}));
    EXPECT_EQ(entries.at("manifest.txt"), "User requested:\n  log = false\n  replay = false\n  save = false\n"
                                          "  screenshot = false\n  profile = false\n\n--\n\n");

    // Zipping the saves clears the folder of earlier reports, all but the one being written.
    FeedbackRequest withSave = Request();
    withSave.includeSave = true;
    const std::string next = game.CreateFeedback(withSave);
    // The number goes on from feedback_3.zip, although the three earlier archives are gone by the
    // time the call returns.
    EXPECT_EQ(next, (mRoot.Path() / "feedback" / "feedback_4.zip").string());
    std::vector<std::string> left;
    // A directory is listed in no fixed order. With one file expected that does not matter; a
    // longer list would need sorting before the comparison.
    for (const auto& entry : std::filesystem::directory_iterator(mRoot.Path() / "feedback"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"feedback_4.zip"}));
    const ArchiveEntries packed = ReadZip(next);
    // Stops the test here when the entry is missing, since at() below would throw instead.
    ASSERT_EQ(packed.count("savedata.zip"), 1u);
    EXPECT_EQ(Names(Nested(packed.at("savedata.zip"))),
              (std::vector<std::string>{"saves/profile", "saves/slot1/world"}));
    // The zipped saves are only a step on the way: once packed into the report, the file in the
    // save root is removed, though the manifest still names it.
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "storage" / "savedata.zip"));
    EXPECT_NE(packed.at("manifest.txt").find("savedata.zip: success = 1, filename = [SAVEROOT:savedata.zip]\n"),
              std::string::npos)
        << packed.at("manifest.txt");
}

// A disk that takes only the start of the zipped saves (a file-size limit, as on a nearly full disk) leaves no
// archive that claims to hold them: the zip fails and goes, and a report made then goes without it.
TEST_F(FeedbackArchiveTest, ZippedSavesTheDiskTakesOnlyPartOfAreNotPassedOn)
{
    TestGame& game = MakeGame();
    // Starts as true, so that the false checked below can only come from the call.
    bool zipped = true;
    {
        // Too little for this zip: two entries need at least 2 x (30 + 46) bytes of headers, 60
        // for their names stored twice and 22 for the end record, 234 before any content. The
        // inner scope lifts the limit before the second attempt.
        zarntest::FileSizeLimit limit(100);
        zipped = game.ZipSaveData("SAVEROOT:savedata.zip", false);
    }
    EXPECT_FALSE(zipped);
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "storage" / "savedata.zip"));
    // The same call to the same path now succeeds, so the failed attempt left nothing behind that
    // blocks the next.
    EXPECT_TRUE(game.ZipSaveData("SAVEROOT:savedata.zip", false));
    EXPECT_EQ(Names(ReadZip(mRoot.Path() / "storage" / "savedata.zip")),
              (std::vector<std::string>{"saves/profile", "saves/slot1/world"}));
}

// The same for the report itself: a cut archive is neither handed to the scripts nor sent.
TEST_F(FeedbackArchiveTest, AReportTheDiskTakesOnlyPartOfIsNotSent)
{
    TestGame& game = MakeGame();
    std::string path = "unset";
    {
        // Even a report of the manifest alone passes 100 bytes: 76 of headers, 24 for its name
        // stored twice and 22 for the end record make 122 without the text.
        zarntest::FileSizeLimit limit(100);
        path = game.CreateFeedback(Request());
    }
    EXPECT_EQ(path, "");
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "feedback" / "feedback_1.zip"));
    EXPECT_EQ(mServer.RequestCount("/submit"), 0u);
    // Number 1 is free again because the cut file was removed.
    EXPECT_EQ(game.CreateFeedback(Request()), (mRoot.Path() / "feedback" / "feedback_1.zip").string());
}

// With every file slot taken no archive can be made: nothing is sent and no path comes back.
TEST_F(FeedbackArchiveTest, NoPathComesBackWhenTheArchiveCannotBeMade)
{
    TestGame& game = MakeGame();
    zlib_filefunc_def* functions = GetReportZipFileFunctions();
    std::vector<voidpf> held;
    // Opens files straight through the table of functions minizip is given, without zipping
    // anything, until the fixed number of slots is used up. The archive's own open is then the one
    // that fails.
    for (size_t i = 0; i < kReportZipFileSlots; ++i)
        held.push_back(functions->zopen_file(functions->opaque, ("FEEDBACK:held_" + std::to_string(i)).c_str(),
                                             ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE));
    EXPECT_EQ(CountOpenReportZipFiles(), kReportZipFileSlots);
    EXPECT_EQ(game.CreateFeedback(Request()), "");
    EXPECT_EQ(CountLogLines("ERROR: Could not create zip file: 'FEEDBACK:feedback_1.zip'"), 1u);
    // The slots are reached through free functions, not through the game, so they would stay taken
    // for later tests in the same process if they were not given back here.
    for (voidpf file : held)
        functions->zclose_file(functions->opaque, file);
    EXPECT_EQ(CountOpenReportZipFiles(), 0u);
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "feedback" / "feedback_1.zip"));
    EXPECT_EQ(mServer.RequestCount("/submit"), 0u);
}

TEST_F(FeedbackArchiveTest, EveryAttachmentWithItsManifestLineAndTheUploadedMetadata)
{
    mRoot.Write("log/quorlan.perfstats", "perf");
    mRoot.Write("log/backup/client_log.txt/client_log.txt.1", "older");
    mRoot.Write("log/backup/client_log.txt/client_log.txt.2", "newer");
    // An empty backup is passed over: of the three, the report is expected to hold .2, which also
    // wins over .1 although that one has text.
    mRoot.Write("log/backup/client_log.txt/client_log.txt.3", "");
    TestGame& game = MakeGame();
    FeedbackRequest request = Request();
    request.includeLog = true;
    request.includeReplay = true;
    request.includePerfStats = true;
    request.includeProfile = true; // no profile file: nothing added
    request.gameStatus = "status";
    request.info = "return {}";
    const ArchiveEntries entries = ReadZip(game.CreateFeedback(request));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"backup_client_log.txt", "gamestatus.txt", "info.lua", "log.txt",
                                                        "manifest.txt", "quorlan.perfstats", "replay"}));
    EXPECT_EQ(entries.at("backup_client_log.txt"), "newer");
    EXPECT_EQ(entries.at("replay"), "replay bytes");
    const std::string& manifest = entries.at("manifest.txt");
    EXPECT_NE(manifest.find("quorlan.perfstats: success = 1, filename = [LOGGING:quorlan.perfstats]\n"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("gamestatus.txt: success = 1, size = 6 bytes\n"), std::string::npos) << manifest;
    // The manifest must name files by their virtual paths only; the real folder on the player's
    // disk may not show anywhere in it.
    EXPECT_EQ(manifest.find(mRoot.Str()), std::string::npos) << manifest;

    // The upload need not be finished when CreateFeedback returns, and taking the first request is
    // valid only once one has arrived.
    ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(5), "/submit"));
    const auto upload = mServer.Requests("/submit")[0];
    std::vector<zarntest::MultipartPart> parts;
    ASSERT_TRUE(zarntest::ParseMultipart(upload.body, zarntest::MultipartBoundary(upload.Header("Content-Type")), parts));
    ASSERT_EQ(parts.size(), 2u); // not logged in: no token part
    // Parsing with exceptions off gives a discarded value for bad JSON, which the object check
    // below turns into a failure that prints the text.
    const nlohmann::json metadata = nlohmann::json::parse(parts[0].content, nullptr, false);
    ASSERT_TRUE(metadata.is_object()) << parts[0].content;
    EXPECT_EQ(metadata["title"], "It broke");
    EXPECT_EQ(metadata["userMessage"], "the door");
    EXPECT_EQ(metadata["emote"], "seasoned");
    EXPECT_EQ(metadata["categories"], nlohmann::json::array({"bug"}));
    EXPECT_EQ(metadata["logFilename"], "log.txt");
    // Arrays compare in order, so this fixes the order of the files, with the manifest last. The
    // log has a field of its own: six names here and log.txt make up the archive's seven entries.
    EXPECT_EQ(metadata["extraFilenames"], nlohmann::json::array({"quorlan.perfstats", "replay", "gamestatus.txt",
                                                                 "info.lua", "backup_client_log.txt", "manifest.txt"}));
}

TEST_F(FeedbackArchiveTest, ExperienceOutsideTheLabelsIsEmpty)
{
    TestGame& game = MakeGame();
    // One index below the labels and one above them: the field is left out altogether, not sent as
    // an empty text.
    for (const int32_t index : {-1, 5})
    {
        FeedbackRequest request = Request();
        request.experienceIndex = index;
        game.CreateFeedback(request);
    }
    // Without both uploads the loop below could run over fewer requests, or none, and pass without
    // checking anything.
    ASSERT_TRUE(mServer.WaitForRequests(2, std::chrono::seconds(5), "/submit"));
    for (const auto& upload : mServer.Requests("/submit"))
        EXPECT_EQ(upload.body.find("\"emote\""), std::string::npos);
}

TEST_F(FeedbackArchiveTest, LuaErrorReportPacksTheSaveTheLogAndTheManifest)
{
    TestGame& game = MakeGame();
    // This report has a fixed name instead of a number. The first text is uploaded as the
    // callstack, and the second must appear within the fullstack.
    game.PackLuaCrashReport("scripts/main.lua:3: boom", "stack traceback:\n\tmain.lua:3");
    const ArchiveEntries entries = ReadZip(mRoot.Path() / "feedback" / "luacrash.zip");
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"log.txt", "manifest.txt", "savedata.zip"}));
    EXPECT_EQ(Names(Nested(entries.at("savedata.zip"))),
              (std::vector<std::string>{"saves/profile", "saves/slot1/world"}));
    ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(5), "/submit"));
    const auto upload = mServer.Requests("/submit")[0];
    std::vector<zarntest::MultipartPart> parts;
    ASSERT_TRUE(zarntest::ParseMultipart(upload.body, zarntest::MultipartBoundary(upload.Header("Content-Type")), parts));
    const nlohmann::json metadata = nlohmann::json::parse(parts.front().content, nullptr, false);
    ASSERT_TRUE(metadata.is_object()) << parts.front().content;
    EXPECT_EQ(metadata["userMessage"], "Error running Lua");
    EXPECT_EQ(metadata["callstack"], "scripts/main.lua:3: boom");
    EXPECT_NE(metadata["fullstack"].get<std::string>().find("stack traceback:\n\tmain.lua:3"), std::string::npos);
    EXPECT_EQ(metadata["saveFilename"], "savedata.zip");
    EXPECT_EQ(metadata["extraFilenames"], nlohmann::json::array({"manifest.txt"}));
    EXPECT_EQ(CountOpenReportZipFiles(), 0u);
}

TEST_F(FeedbackArchiveTest, TheUploadAnswerReachesTheScripts)
{
    // Replaces the fixture's answer of 200, so that the code and text seen by the script can only
    // be this test's.
    mServer.Reply("/submit", 201, "report 17 filed");
    WriteScript(std::string(kCountingScript) +
                "result = nil\nfunction SubmitFeedbackResult(code, text) result = code .. ':' .. text end\n");
    TestGame& game = StartGame();
    game.CreateFeedback(Request());
    ASSERT_NE(game.GetSimulation(), nullptr);
    // The answer reaches Lua while the game's frames run, so frames are stepped until it shows;
    // before that the script's result reads "nil".
    ASSERT_TRUE(FramesUntil([&] {
        return zarntest::RunLua(game.GetSimulation()->GetLuaState(), "return tostring(result)") ==
               "201:report 17 filed";
    }));
}

TEST_F(FeedbackArchiveTest, CancellingForgetsTheScreenshotAndTheReportFiles)
{
    mRoot.Write("log/quorlan.prf", "profile");
    mRoot.Write("log/quorlan.perfstats", "perf");
    TestGame& game = MakeGame();
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    game.OnScreenCapture(zarn::INVALID_ID, zarn::MemoryStream::CreateCopy(jpeg, sizeof(jpeg)));
    // Confirms that there is a screenshot to lose, or the check after cancelling would prove
    // nothing.
    EXPECT_TRUE(game.HasScreenCapture());
    game.CancelFeedback();
    EXPECT_FALSE(game.HasScreenCapture());
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "log" / "quorlan.prf"));
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "log" / "quorlan.perfstats"));
    // With the screenshot forgotten, saving it reports failure and logs the reason once.
    EXPECT_FALSE(game.SaveLastScreenshotAsFile("FEEDBACK:shot.jpg"));
    EXPECT_EQ(CountLogLines("[Screenshot] SaveLastScreenshotAsFile didn't have a recent screenshot."), 1u);
}

} // namespace
} // namespace gametest
