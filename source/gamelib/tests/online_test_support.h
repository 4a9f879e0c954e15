#pragma once
// A game object whose agreements, saves and storage root live in the scratch install: <root>/agreements is
// the "AGREEMENTS" mount, <root>/saves the "SAVEGAME" mount and <root>/storage/ the storage root of the
// command line. The login service is a local HTTP server, and Steam runs with the ticket 0x0A 0xFF. Launch
// options a test sets are forgotten afterwards.

#include "game_test_support.h"

#include "mureonline/mure_online.h"
#include "platform/steam/steam_client.h"
#include "support/local_http_server.h"
#include "systemlib/settings.h"
#include "zarn/launch_options.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace gametest
{

class OnlineGameTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        std::filesystem::create_directories(mRoot.Path() / "agreements");
        std::filesystem::create_directories(mRoot.Path() / "storage");
        zarn::MountDirectory((mRoot.Path() / "agreements").c_str(), "AGREEMENTS", true);
        zarn::MountDirectory((mRoot.Path() / "saves").c_str(), "SAVEGAME", true);
        gCommandLineOptions.mPersistentStorageRoot = (mRoot.Path() / "storage").string() + "/";
        mSettings.GetDocument().SetValue("ONLINE", "login_service", mServer.BaseUrl().c_str());
        gSettings = &mSettings;
        setenv("ZARN_STEAM_AUTH_TICKET", "0AFF", 1);
        steam::Init();
    }

    void TearDown() override
    {
        GameTest::TearDown();
        gSettings = nullptr;
        steam::Shutdown();
        unsetenv("ZARN_STEAM_AUTH_TICKET");
        zarninternal::ClearLaunchOptions();
    }

    // The login service answers every attempt so.
    void AnswerLogins(int status, const std::string& body) { mServer.Reply(kLoginPath, status, body); }
    size_t LoginAttempts() const { return mServer.RequestCount(kLoginPath); }

    // Game frames without time passing until the condition holds, at most about five seconds.
    bool FramesUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 500; ++i)
        {
            mGame->GameUpdate(0.0f);
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    void SetLaunchOptions(const std::vector<const char*>& options)
    {
        std::vector<const char*> argv = {"quorlan"};
        argv.insert(argv.end(), options.begin(), options.end());
        zarninternal::SetLaunchOptions(static_cast<int>(argv.size()), argv.data());
    }

    std::string AgreementsFile() const { return (mRoot.Path() / "agreements" / "settings.ini").string(); }
    void WriteAgreements(const std::string& text) const { zarntest::WriteFile(AgreementsFile(), text); }
    std::string ReadAgreements() const { return zarntest::ReadFile(AgreementsFile()); }

    static constexpr const char* kLoginPath = "/login/LoginViaSteam";

    MureOnline& Client()
    {
        EXPECT_NE(mGame->GetMureOnline(), nullptr);
        return *mGame->GetMureOnline();
    }

    // Every regular file of the scratch install whose bytes hold the text, by path.
    std::vector<std::string> FilesHolding(const std::string& text) const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot.Path()))
            if (entry.is_regular_file() && zarntest::ReadFile(entry.path()).find(text) != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }

    zarntest::LocalHttpServer mServer;
    cSettings mSettings;
};

} // namespace gametest
