#pragma once
// A game object whose agreements, saves and storage root live in the scratch install: <root>/agreements is
// the "AGREEMENTS" mount, <root>/saves the "SAVEGAME" mount and <root>/storage/ the storage root of the
// command line. Launch options a test sets are forgotten afterwards.

#include "game_test_support.h"

#include "gameservicelib/mure_online.h"
#include "zarn/launch_options.h"

#include <filesystem>
#include <string>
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
    }

    void TearDown() override
    {
        GameTest::TearDown();
        zarninternal::ClearLaunchOptions();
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
};

} // namespace gametest
