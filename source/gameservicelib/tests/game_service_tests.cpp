// The platform's game service on this platform (one player slot, achievements not supported, no system
// service), the game's achievement table over it, and the storage cache's checksums and items.

#include "gameservicelib/game_service.h"
#include "gameservicelib/game_service_library.h"
#include "gameservicelib/system_service.h"
#include "util/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Collects what the completions report. Every status is kept, so a test also notices a completion
// that comes twice or not at all; achievement and progress hold only the latest values.
struct Heard
{
    std::vector<int32_t> statuses;
    std::string achievement;
    float progress = 0.0f;
};

// The context is the address of the test's Heard. The achievement id is read as text only when it
// is of the string type, so a completion without one leaves the field alone.
void Record(void* context, const ServiceCompletion& result, void*)
{
    auto* heard = static_cast<Heard*>(context);
    heard->statuses.push_back(result.status);
    if (result.achievement.mType == ServiceUserID::String)
        heard->achievement = result.achievement.GetString();
    heard->progress = result.progress;
}

// The platform's service is a single global object, so the test has to destroy what it creates: a
// service left behind would make a later CreateGameService fail.
TEST(GameServiceLibrary, OneSlotIsSignedInAndAchievementsAreNotSupported)
{
    ASSERT_TRUE(CreateGameService(1));
    EXPECT_FALSE(CreateGameService(1)) << "the first service stays";
    GameService* service = GetGameService();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->IsAvailable());
    EXPECT_FALSE(service->IsUserSignedInAt(0));

    Heard heard;
    SignInRequest signIn;
    signIn.callback = {&heard, &Record, nullptr};
    signIn.user = ServiceUserID::FromString("player one");
    service->SignInUser(signIn);
    service->SignInUser(signIn);
    // The statuses are already there with no update in between, so requests complete within the
    // call. The second sign-in uses the same id and still finds no free slot, the only one being
    // taken.
    EXPECT_EQ(heard.statuses, (std::vector<int32_t>{ServiceResult_Success, ServiceResult_NoFreeUserSlot}));
    EXPECT_TRUE(service->IsUserSignedIn(ServiceUserID::FromString("player one")));
    EXPECT_FALSE(service->IsUserSignedIn(ServiceUserID::FromString("player two")));
    EXPECT_FALSE(service->IsUserSignedIn(ServiceUserID())) << "ids of no type match nothing";
    const ServiceUser* user = GetGameServiceUser(0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(std::u16string(user->mNickname), u"player one");
    EXPECT_EQ(std::u16string(user->mFullName), u"player one");

    // Assigning a fresh value keeps the object's address, so callbacks that point to it stay
    // valid.
    heard = Heard();
    AwardAchievementRequest award;
    award.callback = {&heard, &Record, nullptr};
    award.achievement = ServiceUserID::FromString("ACH_1");
    award.progress = 0.5f;
    GameServiceAwardAchievement(award);
    // A request that is not supported still completes, and hands back the achievement and progress
    // it was given.
    EXPECT_EQ(heard.statuses, std::vector<int32_t>{ServiceResult_NotSupported});
    EXPECT_EQ(heard.achievement, "ACH_1");
    EXPECT_EQ(heard.progress, 0.5f);

    ASSERT_TRUE(DestroyGameService());
    EXPECT_FALSE(DestroyGameService());
    heard = Heard();
    GameServiceAwardAchievement(award);
    EXPECT_EQ(heard.statuses, std::vector<int32_t>{ServiceResult_NoService});
    EXPECT_EQ(GetGameServiceUser(0), nullptr);

    // A request without a callback completes silently.
    ASSERT_TRUE(CreateGameService(1));
    GameServiceAwardAchievement(AwardAchievementRequest());
    ASSERT_TRUE(DestroyGameService());
}

TEST(GameServiceLibrary, StringIdsKeepTheirFirst31Characters)
{
    const std::string longId(40, 'x');
    const ServiceUserID id = ServiceUserID::FromString(longId.c_str());
    EXPECT_EQ(std::string(id.GetString()), longId.substr(0, 31));
    // The second id is 31 times "x" and then "y". The "y" is the 32nd character and is dropped,
    // which leaves the two ids equal.
    EXPECT_EQ(id, ServiceUserID::FromString((longId.substr(0, 31) + "y").c_str()));
    EXPECT_NE(id, ServiceUserID::FromNumber(7));
    EXPECT_EQ(ServiceUserID::FromNumber(7), ServiceUserID::FromNumber(7));
}

TEST(GameService, AchievementsAreRegisteredByNameWhateverTheCase)
{
    DuskHollowGameService game(nullptr);
    ASSERT_NE(GetGameService(), nullptr) << "the game's service makes the platform's";
    game.RegisterAchievement("Win_Once", "ACH_FIRST");
    game.RegisterAchievement("WIN_ONCE", "ACH_SECOND");
    // Both registrations differ only in case and share one entry, where the later id replaced the
    // earlier.
    const ServiceUserID* found = game.FindAchievement("win_once");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->GetString(), "ACH_SECOND");
    game.RegisterAchievement("long", std::string(40, 'a').c_str());
    EXPECT_EQ(std::string(game.FindAchievement("long")->GetString()), std::string(31, 'a'));

    cLogger logger;
    gLogger = &logger;
    testing::internal::CaptureStdout();
    game.AwardAchievement("never_registered");
    game.AwardAchievement("win_once");
    const std::string console = testing::internal::GetCapturedStdout();
    // The logger is local to this test, so the global pointer is cleared before it goes out of
    // scope.
    gLogger = nullptr;
    EXPECT_NE(console.find("]: [GameService] AwardAchievement failed: never_registered is not a valid achievement.\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("win_once"), std::string::npos) << console;
}

// The inner block ends the game service's life, and the platform service it made has to go with
// it.
TEST(GameService, GoesWithThePlatformsService)
{
    {
        DuskHollowGameService game(nullptr);
        EXPECT_NE(GetGameService(), nullptr);
    }
    EXPECT_EQ(GetGameService(), nullptr);
}

TEST(StorageCache, ChecksumsAreMostSignificantBitFirstOverTheCachePolynomial)
{
    EXPECT_EQ(DuskHollowSystemService::ComputeCrc32("abc", 3), 0x6AA6B148u);
    // The checksum starts at 0 and is not inverted at the end, so no bytes give 0; with length 0 a
    // null pointer is accepted.
    EXPECT_EQ(DuskHollowSystemService::ComputeCrc32("", 0), 0u);
    EXPECT_EQ(DuskHollowSystemService::ComputeCrc32(nullptr, 0), 0u);
}

TEST(StorageCache, AnItemIsReplacedOnlyWhenItsChecksumChanges)
{
    DuskHollowSystemService service;
    service.PutCacheItem("profile", "abc", 3, true);
    ASSERT_EQ(service.GetCache().size(), 1u);
    // This reference stays valid through the later calls: a std::map does not move its elements,
    // and new data goes into the existing item.
    const DuskHollowSystemService::CacheItem& item = service.GetCache().begin()->second;
    EXPECT_EQ(item.crc, 0x6AA6B148u);
    EXPECT_EQ(item.length, 3u);
    EXPECT_TRUE(item.inSync);

    // The same bytes again leave the item as it was, its flag too.
    service.PutCacheItem("PROFILE", "abc", 3, false);
    EXPECT_TRUE(item.inSync);
    EXPECT_EQ(item.name, "profile");
    service.PutCacheItem("profile", "abcd", 4, false);
    EXPECT_EQ(service.GetCache().size(), 1u);
    EXPECT_EQ(item.length, 4u);
    EXPECT_FALSE(item.inSync);
    // The data has no terminating zero, so the text is built from its length.
    EXPECT_EQ(std::string(item.mData.get(), item.mData.get() + item.length), "abcd");

    const std::string longName(300, 'n');
    // A name of 300 characters is shortened to the limit, and null data of length 0 still makes an
    // item.
    service.PutCacheItem(longName.c_str(), nullptr, 0, true);
    EXPECT_EQ(service.GetCache().size(), 2u);
    for (const auto& entry : service.GetCache())
        EXPECT_LE(entry.second.name.size(), 255u);
}

} // namespace
