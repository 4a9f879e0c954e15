// Workshop items through the Steam platform: submissions, the subscribed-items query, and the callbacks that
// refresh items, against a standalone client described by a fixture.

#include "steam_world.h"

#include "platform/steam/steam_callbacks.h"

#include <filesystem>

namespace
{

using steamtest::SteamWorldTest;

// One item in each state the tests need: 5001 is installed, 5002 is subscribed and still
// downloading, and 5003 exists without a subscription.
constexpr const char* kWorkshop = R"({"workshop": [
    {"id": 5001, "subscribed": true, "installed": true, "title": "Old title", "description": "Old text",
     "folder": "/workshop/5001", "size_on_disk": 4096, "timestamp": 1700000000, "file_size": 300, "previews": 2},
    {"id": 5002, "subscribed": true, "title": "Fetching", "downloading": [10, 40]},
    {"id": 5003, "title": "Not subscribed"}]})";

// Follows one submission through its whole chain: the script call asks for a new item, the
// creation answer starts the upload, and the upload's answer reports the result. The delay in the
// fixture separates these stages, so the state can be checked between pumps.
TEST_F(SteamWorldTest, ANewItemIsCreatedThenUploadedWithItsTextCutToSteamsLimits)
{
    Start(R"({"legal_agreement": true, "call_delay": 1})");
    ASSERT_EQ(Lua("Steam:SubmitItem({title = string.rep('T', 200), description = string.rep('d', 9000),"
                  " installPath = '../mods/mymod', previewImagePath = 'preview.png'}, function() end)"),
              "");
    EXPECT_TRUE(Logged("cSteamPlatform::L_SubmitItem creating non-existent workshop item\n"));
    // Anything but -2, Lua's "no reference" value, means that the function passed by the script is
    // being held.
    EXPECT_NE(mPlatform->GetSubmitCallbackRef(), -2);
    // The pending text is still uncut; the shortening shows in what is sent, 128 characters of
    // title and 7999 of description.
    EXPECT_EQ(mPlatform->GetPendingSubmission().title.size(), 200u);

    // Nothing arrives outside the pump, and the answer waits for its delay.
    EXPECT_FALSE(Logged("OnCreateItem"));
    Pump(2);
    EXPECT_TRUE(Logged("cSteamPlatform::OnCreateItem succeeded for item 900000001\n"));
    // Follows from the fixture's legal agreement flag: the item's page is opened in the overlay
    // for the user.
    EXPECT_TRUE(Journaled("overlay steam://url/CommunityFilePage/900000001"));
    // The answer to the creation uses up the pending submission and starts the upload in the same
    // step, so the title is gone while IsSubmitting is already true.
    EXPECT_TRUE(mPlatform->GetPendingSubmission().title.empty());
    ASSERT_TRUE(mPlatform->IsSubmitting());
    // This pointer is used again after the next pump, so it relies on the item keeping its place
    // in memory meanwhile.
    const WorkshopItem* uploading = Item(900000001);
    ASSERT_NE(uploading, nullptr);
    EXPECT_NE(uploading->updateHandle, WorkshopItem::kNoUpdate);

    Pump();
    // The progress figures are refreshed by pumping, not by the call that started the upload.
    EXPECT_EQ(uploading->updateStatus, steam::k_EItemUpdateStatusUploadingContent);
    EXPECT_EQ(uploading->bytesTotal, 100u);
    Pump(2);
    EXPECT_TRUE(Logged("cSteamPlatform::OnSubmitItem succeeded for item 900000001\n"));
    EXPECT_EQ(mPlatform->GetLastItemResult().message, "Submit succeeded!");
    EXPECT_EQ(mPlatform->GetLastItemResult().code, 1);
    // Both paths are absolute. The preview name is taken relative to the install folder, so
    // "preview.png" ends up below mymod.
    EXPECT_TRUE(Journaled("workshop_submitted 900000001 title=128 description=7999 preview=" +
                          ModsPath("mymod/preview.png") + " content=" + ModsPath("mymod")));
    Pump();
    // The handle is cleared by a pump after the one that brought the success. The item is looked
    // up afresh here.
    EXPECT_EQ(Item(900000001)->updateHandle, WorkshopItem::kNoUpdate);
    std::string title;
    // Asks the standalone client what it stored, which confirms the cut independently of the
    // journal.
    ASSERT_TRUE(steam::standalone::GetItemText(900000001, &title, nullptr));
    EXPECT_EQ(title, std::string(128, 'T'));
}

// With a workshop_id the creation stage is skipped. A title and description given by the script
// are not sent, so an update of the files cannot overwrite text already on the item's page.
TEST_F(SteamWorldTest, AnExistingItemIsSubmittedWithoutTitleOrDescription)
{
    Start(kWorkshop);
    ASSERT_EQ(Lua("Steam:SubmitItem({workshop_id = 5001, title = 'New', description = 'New',"
                  " installPath = '../mods/mymod'})"),
              "");
    EXPECT_FALSE(Logged("creating non-existent workshop item"));
    Pump();
    // Lengths of 0 mean that neither text was set for this update, and the empty preview that none
    // was given.
    EXPECT_TRUE(Journaled("workshop_submitted 5001 title=0 description=0 preview= content=" + ModsPath("mymod")));
    std::string title;
    std::string description;
    ASSERT_TRUE(steam::standalone::GetItemText(5001, &title, &description));
    EXPECT_EQ(title, "Old title");
    EXPECT_EQ(description, "Old text");
}

TEST_F(SteamWorldTest, ASubmissionWhileOneUploadsIsRefusedAndTheUploadGoesOn)
{
    // A delay of 2 keeps the first upload under way while the second call is made.
    Start(R"({"workshop": [{"id": 5001}, {"id": 5002}], "call_delay": 2})");
    ASSERT_EQ(Lua("Steam:SubmitItem({workshop_id = 5001, installPath = '../mods/mymod'})"), "");
    ASSERT_TRUE(mPlatform->IsSubmitting());
    ASSERT_EQ(Lua("Steam:SubmitItem({workshop_id = 5002, installPath = '../mods/mymod'})"), "");
    EXPECT_TRUE(Logged("cSteamPlatform::SubmitItem failed because the callback is already active\n"));
    // The last result describes the refused call for now, although the upload of 5001 is still
    // running.
    EXPECT_EQ(mPlatform->GetLastItemResult().message, "Submit failed because the callback is busy.");
    EXPECT_EQ(mPlatform->GetLastItemResult().code, 2);
    Pump(3);
    // One submission in total, and the line below shows that it was the first.
    EXPECT_EQ(CountJournaled("workshop_submitted"), 1u);
    EXPECT_TRUE(Logged("cSteamPlatform::OnSubmitItem succeeded for item 5001\n"));
}

TEST_F(SteamWorldTest, SubmissionsThatCannotGoAheadReportWhy)
{
    std::filesystem::create_directory(mDir.Str() + "/outside");
    // The link sits inside the mods folder but points out of it. Comparing path texts alone would
    // accept it, so the case requires links to be resolved before the check.
    std::filesystem::create_directory_symlink(mDir.Str() + "/outside", mModsDir + "/linked");
    // Each row gives the message and code the caller sees, plus a log line where one is checked.
    // The rows cover bad paths, calls that fail at once and answers that report a failure. In the
    // row for the refused upload, Steam's own code 25 is passed on instead of the general 2.
    const struct
    {
        const char* name;
        const char* fixture;
        const char* script;
        const char* message;
        int32_t code;
        const char* line;
    } cases[] = {
        {"folder outside the mods folder", R"({"workshop": [{"id": 7}]})",
         "Steam:SubmitItem({workshop_id = 7, installPath = '../data'})",
         "Submit ignored because an absolute installPath could not be found", 2,
         "cSteamPlatform::ResolveAbsolutePath failed to derive absolute path from installpath '../data'"},
        {"folder climbing out of the mods folder", R"({"workshop": [{"id": 7}]})",
         "Steam:SubmitItem({workshop_id = 7, installPath = '../mods/../outside'})",
         "Submit ignored because an absolute installPath could not be found", 2, nullptr},
        {"folder linked out of the mods folder", R"({"workshop": [{"id": 7}]})",
         "Steam:SubmitItem({workshop_id = 7, installPath = '../mods/linked'})",
         "Submit ignored because an absolute installPath could not be found", 2, nullptr},
        {"preview climbing out", R"({"workshop": [{"id": 7}]})",
         "Steam:SubmitItem({workshop_id = 7, installPath = '../mods/mymod', previewImagePath = '../../fixture.json'})",
         "Submit failed because the preview image does not exist", 2,
         "cSteamPlatform::SubmitItem failed because the preview image does not exist "
         "'../mods/mymod/../../fixture.json'"},
        {"title refused", R"({"fail": ["SetItemTitle"]})", "Steam:SubmitItem({title = 'T', installPath = '../mods/mymod'})",
         "Submit ignored because SetItemTitle failed.", 2, "cSteamPlatform::SubmitItem failed to SetItemTitle to T\n"},
        {"no submit handle", R"({"workshop": [{"id": 7}], "fail": ["SubmitItemUpdate"]})",
         "Steam:SubmitItem({workshop_id = 7, installPath = '../mods/mymod'})",
         "Submit failed because the call result is invalid", 2,
         "cSteamPlatform::SubmitItem failed to call SubmitItemUpdate: invalid handle\n"},
        {"upload refused", R"({"workshop": [{"id": 7}], "results": {"SubmitItemUpdate": 25}})",
         "Steam:SubmitItem({workshop_id = 7, installPath = '../mods/mymod'})", "Submit returned failure", 25,
         "cSteamPlatform::OnSubmitItem failed with result 25!\n"},
        {"creation lost", R"({"io_failure": ["CreateItem"]})",
         "Steam:SubmitItem({title = 'T', installPath = '../mods/mymod'})",
         "Submit skipped because creating the workshop item failed", 2, "cSteamPlatform::OnCreateItem failed!\n"},
        {"creation refused", R"({"results": {"CreateItem": 2}})",
         "Steam:SubmitItem({title = 'T', installPath = '../mods/mymod'})",
         "Submit ignored because OnCreateItem returned failure", 2, "cSteamPlatform::OnCreateItem failed with result 2!\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(c.fixture);
        ASSERT_EQ(Lua(c.script), "");
        // Refusals made within the call are known already; the rows about a refused upload or a
        // failed creation need the pumps for their answer to arrive.
        Pump(3);
        EXPECT_EQ(mPlatform->GetLastItemResult().message, c.message);
        EXPECT_EQ(mPlatform->GetLastItemResult().code, c.code);
        // Some rows have no log line to check; a null pointer marks them.
        if (c.line != nullptr)
        {
            EXPECT_TRUE(Logged(c.line)) << LogText();
        }
        // Whatever the reason, nothing may have been recorded as submitted.
        EXPECT_EQ(CountJournaled("workshop_submitted"), 0u);
        // Each row needs a client with its own fixture, so this one is stopped first.
        TearDown();
    }
}

TEST_F(SteamWorldTest, ScriptArgumentsOfTheWrongKindAreRefused)
{
    Start(kWorkshop);
    // SubmitItem logs a wrong argument and returns normally, whereas the two calls below raise a
    // Lua error, seen here as non-empty text.
    EXPECT_EQ(Lua("Steam:SubmitItem('not a table')"), "");
    EXPECT_TRUE(Logged("cSteamPlatform::L_SubmitItem expects a table value\n"));
    // An item id has to be a whole number.
    EXPECT_NE(Lua("Steam:RefreshItem(1.5)"), "");
    EXPECT_NE(Lua("Steam:EnumerateWorkshopItems(42)"), "");
    // A table whose lookups raise is read raw: the submission is not thrown half-filled.
    EXPECT_EQ(Lua("Steam:SubmitItem(setmetatable({}, {__index = function() error('boom') end}))"), "");
    // Read raw, the table is empty. It has no workshop_id, so the call goes down the path that
    // creates an item.
    EXPECT_TRUE(Logged("cSteamPlatform::L_SubmitItem creating non-existent workshop item\n"));
}

TEST_F(SteamWorldTest, EnumeratingQueriesTheSubscribedItemsAndWaitsForTheAnswer)
{
    // Position 1 is just behind the opening brace, so the inserted key becomes the first member of
    // the JSON object; its trailing comma keeps the text valid.
    Start(std::string(kWorkshop).insert(1, R"("call_delay": 3, )"));
    ASSERT_EQ(Lua("Steam:EnumerateWorkshopItems(function() end)"), "");
    EXPECT_GE(mPlatform->GetItemChangedRef(), 0);
    // No pump is called in this test although the answer is delayed: EnumerateWorkshopItems waits
    // for it before returning. Two results, because 5003 is not subscribed.
    EXPECT_TRUE(Logged("cSteamPlatform::OnQueryItems returned 2 results\n"));
    EXPECT_TRUE(Logged("\t0) workshop item 5001 'Old title' file_size=300, numPreviews=2\n"));
    EXPECT_TRUE(Logged("Downloading 5002 10/40\n"));
    ASSERT_EQ(mPlatform->GetItems().size(), 2u);
    const WorkshopItem* installed = Item(5001);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->title, "Old title");
    // Compared for equality, so any further state flag would fail the test too.
    EXPECT_EQ(installed->state, steam::k_EItemStateSubscribed | steam::k_EItemStateInstalled);
    EXPECT_STREQ(installed->folder, "/workshop/5001");
    EXPECT_EQ(installed->sizeOnDisk, 4096u);
    EXPECT_EQ(installed->installTimestamp, 1700000000u);
    // The second number of the fixture's "downloading" pair; the first, 10, is the amount already
    // fetched.
    EXPECT_EQ(Item(5002)->bytesTotal, 40u);
    EXPECT_EQ(Item(5003), nullptr);
}

// The fixture would leave a query unanswered. If one were sent, the call would wait and then log
// that it gave up, so the absence of that line shows that no query went out.
TEST_F(SteamWorldTest, EnumeratingWithoutSubscriptionsAsksNothing)
{
    Start(R"({"workshop": [{"id": 5003}], "unanswered": ["SendQueryUGCRequest"]})");
    // The limit of 10000 ms makes a query sent by mistake obvious as a long stall as well.
    mPlatform->SetWorkshopQueryWait(1, 10000);
    mPlatform->EnumerateWorkshopItems();
    EXPECT_FALSE(Logged("OnQueryItems"));
    EXPECT_FALSE(Logged("gave up"));
    EXPECT_TRUE(mPlatform->GetItems().empty());
}

// The rows end the wait in different ways: no answer, an answer after the limit, a request that
// cannot be sent, a lost answer and a refused one. Each has to return control to the caller with
// its own log line, and none may leave items behind.
TEST_F(SteamWorldTest, AQueryThatIsNeverAnsweredIsGivenUpAndItsLateAnswerDropped)
{
    const struct
    {
        const char* fixture;
        const char* line;
    } cases[] = {
        {R"({"workshop": [{"id": 5001, "subscribed": true}], "unanswered": ["SendQueryUGCRequest"]})",
         "cSteamPlatform::EnumerateWorkshopItems gave up waiting for the item query after 50 ms\n"},
        {R"({"workshop": [{"id": 5001, "subscribed": true}], "call_delay": 100})",
         "cSteamPlatform::EnumerateWorkshopItems gave up waiting for the item query after 50 ms\n"},
        {R"({"workshop": [{"id": 5001, "subscribed": true}], "fail": ["SendQueryUGCRequest"]})",
         "cSteamPlatform::EnumerateWorkshopItems failed to query additional info on 1 items\n"},
        {R"({"workshop": [{"id": 5001, "subscribed": true}], "io_failure": ["SendQueryUGCRequest"]})",
         "cSteamPlatform::OnQueryItems failed!\n"},
        {R"({"workshop": [{"id": 5001, "subscribed": true}], "results": {"SendQueryUGCRequest": 16}})",
         "cSteamPlatform::OnQueryItems failed with result 16!\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        Start(c.fixture);
        // The second value is the limit in milliseconds and matches the 50 ms in the expected
        // messages.
        mPlatform->SetWorkshopQueryWait(5, 50);
        mPlatform->EnumerateWorkshopItems();
        EXPECT_TRUE(Logged(c.line)) << LogText();
        // More rounds than the delay of 100 in the second row, so the late answer has had its
        // chance to arrive. It must then be ignored, because the caller has already been told that
        // the query was given up.
        Pump(120);
        EXPECT_FALSE(Logged("returned 1 results"));
        EXPECT_TRUE(mPlatform->GetItems().empty());
        TearDown();
    }
}

TEST_F(SteamWorldTest, NoticesOfThisApplicationRefreshItemsAndOthersAreIgnored)
{
    Start(kWorkshop);
    // Same item, different application id. Callbacks reach whoever listens, so the handler has to
    // compare the id itself; without that check, item 5001 would show up in the list.
    steam::ItemInstalled_t other{STEAM_APP_ID + 1, 5001};
    steam::PostCallbackRecord(other);
    Pump();
    EXPECT_FALSE(Logged("OnItemInstalled"));
    EXPECT_EQ(Item(5001), nullptr);

    steam::ItemInstalled_t ours{STEAM_APP_ID, 5001};
    steam::PostCallbackRecord(ours);
    Pump();
    EXPECT_TRUE(Logged("cSteamPlatform::OnItemInstalled: downloaded 5001\n"));
    // The notice alone adds the item: nothing has been enumerated in this test. The assertion also
    // guards the dereference on the next line.
    ASSERT_NE(Item(5001), nullptr);
    EXPECT_STREQ(Item(5001)->folder, "/workshop/5001");

    // Three requests of different kinds are pending together, and a single pump delivers their
    // answers without one displacing another.
    ASSERT_EQ(Lua("Steam:SubscribeItem(5003) Steam:DownloadItem(5002) Steam:UnsubscribeItem(5001)"), "");
    Pump();
    EXPECT_TRUE(Logged("cSteamPlatform::OnRemoteStorageSubsubscribed(5003)\n"));
    EXPECT_TRUE(Logged("cSteamPlatform::OnRemoteStorageUnsubscribed(5001)\n"));
    EXPECT_TRUE(Logged("cSteamPlatform::OnItemInstalled: downloaded 5002\n"));
    EXPECT_TRUE(Logged("cSteamPlatform::OnDownloadItem: downloaded 5002\n"));
    // Subscribing does not install, so the state is exactly the one flag. The two checks below
    // mask a single flag because other flags may be set as well.
    EXPECT_EQ(Item(5003)->state, steam::k_EItemStateSubscribed);
    EXPECT_NE(Item(5002)->state & steam::k_EItemStateInstalled, 0u);
    EXPECT_EQ(Item(5001)->state & steam::k_EItemStateSubscribed, 0u);

    // These ids are not in the fixture, so the calls fail on the spot and are logged without a
    // pump.
    ASSERT_EQ(Lua("Steam:DownloadItem(77) Steam:SubscribeItem(78) Steam:UnsubscribeItem(79)"), "");
    EXPECT_TRUE(Logged("cSteamPlatform::DownloadItem( 77 ) failed\n"));
    EXPECT_TRUE(Logged("cSteamPlatform::L_SubscribeItem failed calling SubscribeItem, invalid call result\n"));
    EXPECT_TRUE(Logged("cSteamPlatform::L_UnsubscribeItem failed calling UnsubscribeItem, invalid call result\n"));
}

TEST_F(SteamWorldTest, AFailedDownloadIsLogged)
{
    // Makes the download's answer carry result 16, while the request itself is still accepted.
    Start(std::string(kWorkshop).insert(1, R"("results": {"DownloadItem": 16}, )"));
    ASSERT_EQ(Lua("Steam:DownloadItem(5002)"), "");
    Pump();
    EXPECT_TRUE(Logged("cSteamPlatform::OnDownloadItem failed with result 16!\n"));
    // A failed download must not be taken for an installation.
    EXPECT_FALSE(Logged("OnItemInstalled"));
}

TEST_F(SteamWorldTest, ADeleteBoundOverAPendingOneDropsTheOlderAnswer)
{
    Start(kWorkshop);
    // Both deletions are requested before any pump, so the second is bound while the first is
    // still waiting. Its answer is the one that gets handled, and the answer for 5001 is not
    // reported.
    ASSERT_EQ(Lua("Steam:DeleteItem(5001) Steam:DeleteItem(5002)"), "");
    Pump();
    EXPECT_TRUE(Logged("cSteamPlatform::OnDeleteItem: deleted 5002\n"));
    EXPECT_FALSE(Logged("deleted 5001"));
    // An unknown id does not fail at the call; the failure comes with the answer, hence the pump
    // before the check.
    ASSERT_EQ(Lua("Steam:DeleteItem(4242)"), "");
    Pump();
    EXPECT_TRUE(Logged("cSteamPlatform::OnDeleteItem failed with result 9!\n"));
}

TEST_F(SteamWorldTest, PagesOpenInTheOverlay)
{
    Start();
    // ViewItem builds the address of the item's page from the id, whereas ViewURL passes its text
    // on as given.
    ASSERT_EQ(Lua("Steam:ViewItem(5001) Steam:ViewURL('https://example.invalid/news')"), "");
    EXPECT_TRUE(Journaled("overlay steam://url/CommunityFilePage/5001"));
    EXPECT_TRUE(Journaled("overlay https://example.invalid/news"));
}

} // namespace
