// The game object's side of problem reports: player feedback and Lua-error reports are packed into zip
// archives in "FEEDBACK:" and uploaded by the online client; the save folder is zipped for them and for the
// crash reporter. Archives are written through the engine's file system, and the manifest names every
// file by its virtual path, so no report carries the player's disk layout.

#include "gamelib/game.h"

#include "gamelib/report_zip_files.h"
#include "mureonline/feedback_report.h"
#include "mureonline/mure_online.h"
#include "simlib/feedback_request.h"
#include "simlib/simulation.h"
#include "systemlib/build_info.h"
#include "util/logger.h"
#include "zarn/steam_queries.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/zip_writer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr const char* kFeedbackFolder = "FEEDBACK:";
// Lies outside "FEEDBACK:", the folder that ZipSaveData may empty. AddSaveData deletes it once it
// has been packed.
constexpr const char* kSaveArchive = "SAVEROOT:savedata.zip";
constexpr const char* kPerfStatsFile = "LOGGING:quorlan.perfstats";
constexpr const char* kProfileFile = "LOGGING:quorlan.prf";
constexpr const char* kBackupLogFolder = "LOGGING:backup/client_log.txt";
// Indexed by the request's experienceIndex. CreateFeedback checks that index against a literal 5,
// so the two must change together.
constexpr const char* kExperienceLabels[] = {"new_player", "experienced", "seasoned", "veteran", "hardcore"};
// More reports than anyone keeps; the search for a free name ends there.
constexpr int32_t kMaxFeedbackArchives = 100000;

// Files a report takes along that only mean something for the report being prepared.
constexpr const char* kReportFiles[] = {kProfileFile, kPerfStatsFile};

// What goes into an archive, and its manifest line for each entry.
class ReportArchive
{
public:
    // Opening can fail without an exception; IsOpen tells whether it worked.
    explicit ReportArchive(const std::string& path) : mWriter(path.c_str(), GetReportZipFileFunctions()) {}

    bool IsOpen() const { return mWriter.IsOpen(); }
    const std::string& Manifest() const { return mManifest; }
    void AppendManifest(const std::string& text) { mManifest += text; }

    // Writes the manifest line whether or not the file went in, so the reader of a report can tell
    // a failed entry from one that was not tried. A packed profile gives "quorlan.prf: success =
    // 1, filename = [LOGGING:quorlan.prf]".
    bool AddFile(const std::string& path, const char* entryName, bool compress)
    {
        const bool added = mWriter.AddFileFromPath(path.c_str(), entryName, false, compress);
        mManifest += std::string(entryName) + ": success = " + (added ? "1" : "0") + ", filename = [" + path + "]\n";
        return added;
    }

    // Takes the length from the string, so bytes with zeros in them, such as the screenshot, go in
    // whole. The manifest shows a size in place of a path, as in "log.txt: success = 1, size =
    // 2048 bytes".
    bool AddText(const std::string& bytes, const char* entryName, bool compress)
    {
        const bool added =
            mWriter.AddFileFromMemory(bytes.data(), entryName, static_cast<int32_t>(bytes.size()), compress);
        mManifest += std::string(entryName) + ": success = " + (added ? "1" : "0") +
                     ", size = " + std::to_string(bytes.size()) + " bytes\n";
        return added;
    }

    // The manifest itself, the last entry. False when the archive did not reach the disk whole.
    bool Finish()
    {
        // Text added to the manifest after this point would not reach the archive, so entries have
        // to be added before Finish. The manifest has no line about itself.
        const bool added =
            mWriter.AddFileFromMemory(mManifest.data(), "manifest.txt", static_cast<int32_t>(mManifest.size()), true);
        // Close stands first in the condition so that it runs even when the manifest could not be
        // added; the other way round, a failed add would skip it.
        return mWriter.Close() == 0 && added;
    }

private:
    cZipWriter mWriter;
    std::string mManifest;
};

// Falls back to the virtual path when it cannot be resolved, so the result can still be shown or
// logged.
std::string FullPath(const std::string& path)
{
    std::string full;
    return zarn::GetFullPath(path.c_str(), full) ? full : path;
}

// The whole file, or false when it cannot be opened or read.
bool ReadWhole(const std::string& path, std::string& bytes)
{
    zarn::StreamPtr stream = zarn::OpenReadStream(path.c_str());
    if (stream == nullptr)
        return false;
    const int64_t length = stream->GetLength();
    // Turns down a negative length, which would become a huge size in the resize below, and files
    // over 2 GB.
    if (length < 0 || length > INT32_MAX)
        return false;
    bytes.resize(static_cast<size_t>(length));
    int64_t done = 0;
    // One Read may deliver less than was asked for, so the loop goes on from where the last one
    // stopped. With a length of 1000 and a first read of 600, the second asks for 400 at offset
    // 600.
    while (done < length)
    {
        const int64_t got = stream->Read(bytes.data() + done, static_cast<uint64_t>(length - done));
        // The stream ended or failed before the promised length. The string then keeps its full
        // size with only part of it filled, so callers must not use it after false.
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

// Empty when there is no logger or nothing could be read, a case CreateFeedback uses to leave the
// log out.
std::string LogText()
{
    std::vector<uint8_t> bytes;
    if (gLogger != nullptr)
        gLogger->ReadLogFile(bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Every report carries the same description of the build and the player.
void FillBuild(FeedbackReport& report, MureOnline* online)
{
    // The token is set only for a logged-in player; otherwise the report keeps its default and is
    // still filled in and sent.
    if (online != nullptr && online->IsLoggedIn())
        report.loginToken = online->GetToken();
    report.game = BuildInfo::GetProductName();
    report.sku = BuildInfo::GetProductName();
    report.platform = BuildInfo::GetPlatform();
    report.branch = GetSteamBetaName();
    report.build = BuildInfo::GetAppVersion();
    report.buildType = BuildInfo::GetConfiguration();
    report.version = BuildInfo::GetVersionLine();
    report.userName = GetReportUserName();
}

// The newest backup of the log: the greatest name starting "client_log.txt" that is not empty.
std::string BackupLogCandidate()
{
    std::vector<zarn::FileSearchEntry> entries;
    zarn::FindFilesMatching(kBackupLogFolder, "*", zarn::FileSearch_Files, false, entries);
    std::string best;
    for (const zarn::FileSearchEntry& entry : entries)
    {
        // Names are compared as text, and one that cannot beat the best so far is skipped before
        // its file is opened. The rfind from position 0 is a prefix test.
        if (entry.name.rfind("client_log.txt", 0) != 0 || entry.name <= best)
            continue;
        const std::string path = std::string(kBackupLogFolder) + "/" + entry.name;
        zarn::StreamPtr stream = zarn::OpenReadStream(path.c_str());
        // The best name moves on only here, so an empty or unreadable file with a greater name
        // does not hide an older backup that has content.
        if (stream != nullptr && stream->GetLength() > 0)
            best = entry.name;
    }
    return best.empty() ? best : std::string(kBackupLogFolder) + "/" + best;
}

// Adds the zipped save folder, stored, and removes the temporary zip.
void AddSaveData(cGame& game, ReportArchive& archive, FeedbackReport& report)
{
    // Passing true also empties the feedback folder. The archive being built lies there too and
    // survives only because its path is in mFeedbackArchiveInProgress, so callers must set that
    // first.
    if (!game.ZipSaveData(kSaveArchive, true))
        return;
    // Stored without compression, because the save files inside are already compressed.
    archive.AddFile(kSaveArchive, "savedata.zip", false);
    zarn::RemoveFile(kSaveArchive);
    report.saveFilename = "savedata.zip";
}

// For reports whose outcome nobody waits for; PackLuaCrashReport uses it and so needs no user
// data.
void IgnoreResult(const std::string&, bool, int32_t, void*) {}

// An archive the disk took only part of.
void DiscardCutArchive(const std::string& path)
{
    LogPrintf(LogLevel_Error, LogChannel_General, "ERROR: Could not write zip file: '%s'", path.c_str());
    zarn::RemoveFile(path.c_str());
}

} // namespace

// Gets the game back from the userData set in CreateFeedback, so the game object must outlive the
// upload. The simulation is looked up when the reply arrives, not when the report was sent, and
// without one the reply is dropped.
void cGame::OnFeedbackResult(const std::string& response, bool, int32_t code, void* game)
{
    auto* self = static_cast<cGame*>(game);
    if (self != nullptr && self->mSimulation != nullptr)
        self->mSimulation->OnSubmitFeedbackResult(code, response.c_str());
}

// Returns true when the archive was closed without error, even if there were no saves to put in
// it.
bool cGame::ZipSaveData(const char* zipPath, bool clearFeedbackFolder)
{
    if (clearFeedbackFolder)
    {
        std::vector<zarn::FileSearchEntry> entries;
        zarn::FindFilesMatching(kFeedbackFolder, "*", zarn::FileSearch_All, false, entries);
        for (const zarn::FileSearchEntry& entry : entries)
        {
            const std::string path = std::string(kFeedbackFolder) + entry.name;
            // The comparison is on the exact text, so the member has to hold the same "FEEDBACK:"
            // plus name form that is built here.
            if (path == mFeedbackArchiveInProgress)
                continue;
            if (entry.kind == zarn::FileSearchKind_Directory)
                zarn::RemoveDir(path.c_str(), true);
            else
                zarn::RemoveFile(path.c_str());
        }
    }
    cZipWriter writer(zipPath, GetReportZipFileFunctions());
    if (!writer.IsOpen())
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "ERROR: Could not create zip file: '%s'",
                  FullPath(zipPath).c_str());
        return false;
    }
    std::vector<zarn::FileSearchEntry> saves;
    zarn::FindFilesMatching("SAVEGAME:", "*.*", zarn::FileSearch_Files, true, saves);
    for (const zarn::FileSearchEntry& save : saves)
    {
        // Tests the start of the name only: "replay" and "replay_2" are left out, "slot1/replay"
        // is not. CreateFeedback packs the replay separately when it is asked for.
        if (save.name.rfind("replay", 0) == 0)
            continue;
        // Zip entries name their folders with '/', whatever separator the file search reports.
        std::string entry = "saves/" + save.name;
        // For example, a save reported as "slot1\a.sav" becomes the entry "saves/slot1/a.sav".
        std::replace(entry.begin(), entry.end(), '\\', '/');
        writer.AddFileFromPath(("SAVEGAME:" + save.name).c_str(), entry.c_str(), false, true);
    }
    if (writer.Close() != 0)
    {
        // A cut archive would be passed on as the player's saves.
        DiscardCutArchive(zipPath);
        return false;
    }
    return true;
}

// Builds the archive on disk, then loads it back and uploads it. Returns the archive's full path,
// or an empty string when feedback is disabled or the archive could not be created or finished.
std::string cGame::CreateFeedback(const FeedbackRequest& request)
{
    if (request.hasDisabledBuildType)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Feedback disabled for Build Type '%s'",
                  request.disabledBuildType.c_str());
        return std::string();
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "Post Feedback: Sending:\n%s\n'", request.description.c_str());

    const auto flag = [](bool on) { return on ? "true" : "false"; };
    std::string archivePath;
    // Takes the lowest free number, gaps included: with feedback_1.zip and feedback_3.zip present,
    // the new one is feedback_2.zip.
    for (int32_t number = 1; number <= kMaxFeedbackArchives; ++number)
    {
        archivePath = std::string(kFeedbackFolder) + "feedback_" + std::to_string(number) + ".zip";
        if (!zarn::FileExists(archivePath.c_str()))
            break;
    }
    // Set before anything is packed, so that AddSaveData does not clear this archive away. The
    // exits below reset it, or a later clearing would go on sparing an old report.
    mFeedbackArchiveInProgress = archivePath;
    ReportArchive archive(archivePath);
    if (!archive.IsOpen())
    {
        // No report exists to hand back: the scripts are not given a path to nothing.
        LogPrintf(LogLevel_Error, LogChannel_General, "ERROR: Could not create zip file: '%s'", archivePath.c_str());
        mFeedbackArchiveInProgress.clear();
        return std::string();
    }
    // Records what was asked for ahead of the entry lines, so a missing file can be told from one
    // that was not wanted.
    archive.AppendManifest(std::string("User requested:") + "\n  log = " + flag(request.includeLog) +
                           "\n  replay = " + flag(request.includeReplay) + "\n  save = " + flag(request.includeSave) +
                           "\n  screenshot = " + flag(request.includeScreenshot) +
                           "\n  profile = " + flag(request.includeProfile) + "\n\n--\n\n");

    FeedbackReport report;
    FillBuild(report, mMureOnline);
    report.title = request.title;
    const int32_t emote = request.experienceIndex;
    // Index 0 gives "new_player" and 4 gives "hardcore"; -1 or 5 falls outside the table and gives
    // an empty label.
    report.emote = emote >= 0 && emote < 5 ? kExperienceLabels[emote] : "";
    report.userMessage = request.description + (IsGameDataModified() ? "\n*** MODDED ***" : "");
    report.categories = {request.category};

    // The order of the tests matters: a file that does not exist is not tried and gets no manifest
    // line, and the name is listed only if the file went in.
    if (request.includePerfStats && zarn::FileExists(kPerfStatsFile) &&
        archive.AddFile(kPerfStatsFile, "quorlan.perfstats", true))
        report.extraFilenames.push_back("quorlan.perfstats");
    if (request.includeProfile && zarn::FileExists(kProfileFile) && archive.AddFile(kProfileFile, "quorlan.prf", true))
        report.extraFilenames.push_back("quorlan.prf");
    if (request.includeLog)
    {
        const std::string log = LogText();
        if (!log.empty())
        {
            archive.AddText(log, "log.txt", true);
            report.logFilename = "log.txt";
        }
    }
    if (request.includeSave)
        AddSaveData(*this, archive, report);
    if (request.includeScreenshot && mScreenCapture != nullptr && mScreenCapture->GetLength() > 0)
    {
        std::string image(static_cast<size_t>(mScreenCapture->GetLength()), '\0');
        // The capture stream may stand at its end after being written, so it is rewound before
        // reading.
        mScreenCapture->SetPosition(0);
        // Cuts the buffer to what was really read: a length of 5000 with 4200 read leaves 4200
        // bytes. An error below zero is raised to 0, since as a size it would be enormous.
        image.resize(static_cast<size_t>(std::max<int64_t>(mScreenCapture->Read(image.data(), image.size()), 0)));
        archive.AddText(image, "screenshot.jpg", true);
        report.screenshotFilename = "screenshot.jpg";
    }
    if (request.includeReplay && zarn::FileExists("SAVEGAME:replay"))
    {
        archive.AddFile("SAVEGAME:replay", "replay", true);
        report.extraFilenames.push_back("replay");
    }
    if (!request.gameStatus.empty())
    {
        archive.AddText(request.gameStatus, "gamestatus.txt", true);
        report.extraFilenames.push_back("gamestatus.txt");
    }
    if (!request.info.empty())
    {
        archive.AddText(request.info, "info.lua", true);
        report.extraFilenames.push_back("info.lua");
    }
    if (request.includeLog)
    {
        const std::string backup = BackupLogCandidate();
        if (!backup.empty())
        {
            archive.AddFile(backup, "backup_client_log.txt", true);
            report.extraFilenames.push_back("backup_client_log.txt");
        }
    }
    report.extraFilenames.push_back("manifest.txt");
    const bool finished = archive.Finish();
    // Reset before the result is looked at, so success and failure both leave it empty.
    mFeedbackArchiveInProgress.clear();
    if (!finished)
    {
        // A cut archive is no report: nothing is sent and the scripts are given no path.
        DiscardCutArchive(archivePath);
        return std::string();
    }

    // Without an online client nothing is sent, but the archive stays on disk and its path is
    // still returned. The same holds when it cannot be read back.
    if (ReadWhole(archivePath, report.archive) && mMureOnline != nullptr)
    {
        report.callback = &cGame::OnFeedbackResult;
        report.userData = this;
        mMureOnline->SubmitFeedback(report);
    }
    return FullPath(archivePath);
}

// The report for a script error. It is built only when there is an online client to send it, and
// it keeps one fixed file name in place of a numbered one.
void cGame::PackLuaCrashReport(const char* errorText, const char* traceText)
{
    if (mMureOnline == nullptr)
        return;
    const std::string archivePath = std::string(kFeedbackFolder) + "luacrash.zip";
    mFeedbackArchiveInProgress = archivePath;
    ReportArchive archive(archivePath);
    FeedbackReport report;
    AddSaveData(*this, archive, report);
    archive.AddText(LogText(), "log.txt", true);
    report.logFilename = "log.txt";

    const std::string version = BuildInfo::GetVersionLine();
    // The trace goes into fullstack under a build line, and the error message goes into callstack.
    // Null texts become empty strings, since building a std::string from null is undefined.
    report.fullstack = (version.empty() ? std::string() : "Build: " + version + "\n") +
                       (traceText != nullptr ? traceText : "");
    report.callstack = errorText != nullptr ? errorText : "";
    FillBuild(report, mMureOnline);
    report.userMessage = "Error running Lua";
    report.extraFilenames = {"manifest.txt"};
    const bool finished = archive.Finish();
    mFeedbackArchiveInProgress.clear();
    if (!finished)
    {
        DiscardCutArchive(archivePath);
        return;
    }

    if (ReadWhole(archivePath, report.archive))
    {
        report.callback = &IgnoreResult;
        mMureOnline->SubmitFeedback(report);
    }
}

// Drops what was gathered for a report that will not be sent. CreateFeedback only checks that the
// profile and statistics files exist, so ones left behind could end up in the next report.
void cGame::CancelFeedback()
{
    ClearScreenCapture();
    for (const char* file : kReportFiles)
        zarn::RemoveFile(file);
}
