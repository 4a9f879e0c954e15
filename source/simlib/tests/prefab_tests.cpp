// Prefabs on their own: asset order, load and unload with the owner's reference counts, marking.

#include "simlib/prefab.h"
#include "simlib/prefab_owner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Counts references per file as a resource manager does; dependencies resolve among its own prefabs.
class CountingOwner : public IPrefabOwner
{
public:
    // An unknown name gives null, on which LoadPrefab and MarkPrefab quietly do nothing.
    cPrefab* FindPrefab(const char* name) const override
    {
        const auto found = prefabs.find(name);
        return found != prefabs.end() ? found->second.get() : nullptr;
    }
    void RegisterPrefab(std::unique_ptr<cPrefab> prefab) override
    {
        // The name is copied before the move, as the pointer is empty afterwards.
        const std::string name = prefab->GetName();
        prefabs[name] = std::move(prefab);
    }
    void LoadPrefab(const char* name, bool asRoot) override
    {
        // Written before the lookup, so a request for a prefab that was never registered, such as
        // "sword", still shows in the journal.
        journal.push_back(std::string("prefab:") + name);
        if (cPrefab* prefab = FindPrefab(name))
            prefab->Load(asRoot);
    }
    void UnloadPrefab(const char*) override {}
    void MarkPrefab(const char* name) override
    {
        if (cPrefab* prefab = FindPrefab(name))
            prefab->Mark();
    }
    void MarkAndSweepPrefabs() override {}
    void UnloadAllPrefabs() override {}
    void UnregisterPrefab(const char*) override {}
    void UnregisterAllPrefabs() override {}

    int32_t LoadPrefabAsset(int32_t type, const std::string& file, float, float, float) override
    {
        // Attempts are recorded as "type:file" even if they fail. The file "missing" plays the
        // failing asset: it gets -1 and no reference. Other loads get the handles 0, 1, 2 and so
        // on, so 0 is a valid handle.
        journal.push_back(std::to_string(type) + ":" + file);
        if (file == "missing")
            return -1;
        ++references[file];
        handles[nextHandle] = file;
        return nextHandle++;
    }
    void ReleasePrefabAsset(int32_t, int32_t handle) override
    {
        // at() throws for a handle that was never given out, so releasing the -1 of a failed load
        // would not pass unnoticed.
        --references[handles.at(handle)];
        ++releases;
    }

    ~CountingOwner() override
    {
        // Unload calls back into ReleasePrefabAsset, so it has to happen in the destructor's body,
        // while the maps of handles and references still exist.
        for (auto& entry : prefabs)
            if (entry.second->IsLoaded())
                entry.second->Unload();
    }

    std::map<std::string, std::unique_ptr<cPrefab>> prefabs;
    std::vector<std::string> journal;
    std::map<std::string, int> references;
    std::map<int32_t, std::string> handles;
    int32_t nextHandle = 0;
    int releases = 0;
};

class PrefabTest : public ::testing::Test
{
protected:
    void SetUp() override { zarntest::ClearCapturedLog(); }

    cPrefab& Make(const char* name)
    {
        owner.RegisterPrefab(std::make_unique<cPrefab>(name, &owner));
        // The owner holds the prefab by pointer, so the reference stays good while more prefabs
        // are made, until the same name is registered again.
        return *owner.FindPrefab(name);
    }

    CountingOwner owner;
};

TEST_F(PrefabTest, AtlasBuildsLoadAfterEverythingElseThenDependencies)
{
    cPrefab& prefab = Make("hero");
    prefab.AddAsset("atlas_build", "build.zip", 1, 2, 3);
    prefab.AddAsset("Atlas", "hero.xml", 0, 0, 0);
    prefab.AddAsset("PKGREF", "package", 0, 0, 0);
    prefab.AddAsset("SOUND", "hero.fsb", 0, 0, 0);
    prefab.AddAsset("texture", "unknown type", 0, 0, 0);
    prefab.AddDependency("sword");
    // Five assets were added and four are kept, because the type "texture" is not known. The names
    // are matched without regard to case, as "atlas_build" and "Atlas" show.
    ASSERT_EQ(prefab.GetAssets().size(), 4u);
    EXPECT_EQ(prefab.GetAssets()[0].param3, 3.0f);

    EXPECT_TRUE(prefab.Load(false));
    // The build was added first but loads last of the assets, and the dependency follows it. The
    // others keep the order they were added in.
    const std::vector<std::string> expected = {"11:hero.xml", "4:hero.fsb", "3:build.zip", "prefab:sword"};
    EXPECT_EQ(owner.journal, expected);
    EXPECT_EQ(prefab.GetAssets()[2].handle, -1) << "a package reference loads nothing";
}

TEST_F(PrefabTest, LoadingTwiceLoadsOnceAndOnlyAddsTheRootRequest)
{
    cPrefab& prefab = Make("hero");
    prefab.AddAsset("FILE", "a.txt", 0, 0, 0);
    prefab.AddAsset("FILE", "missing", 0, 0, 0);
    EXPECT_TRUE(prefab.Load(false));
    EXPECT_FALSE(prefab.IsRootRequested());
    // False means that nothing was loaded by this call. The root request is still taken over from
    // it.
    EXPECT_FALSE(prefab.Load(true));
    EXPECT_TRUE(prefab.IsRootRequested());
    EXPECT_EQ(owner.references["a.txt"], 1);

    // A failed load stores -1 and its release is skipped.
    EXPECT_TRUE(prefab.Unload());
    EXPECT_FALSE(prefab.IsLoaded());
    EXPECT_EQ(owner.references["a.txt"], 0);
    EXPECT_EQ(owner.releases, 1);

    // The lists stay, and loading again loads every asset afresh.
    EXPECT_EQ(prefab.GetAssets().size(), 2u);
    EXPECT_TRUE(prefab.Load(false));
    EXPECT_EQ(owner.references["a.txt"], 1);
}

TEST_F(PrefabTest, MarkingFollowsDependenciesAndStopsOnCycles)
{
    cPrefab& a = Make("a");
    cPrefab& b = Make("b");
    cPrefab& c = Make("c");
    a.AddDependency("b");
    b.AddDependency("a");
    // Nobody registers this name, so marking has to get past a dependency that cannot be found.
    b.AddDependency("undefined");
    // Marking goes from a to b and back to a, where it must stop because a is already marked;
    // otherwise the two would call each other without end.
    a.Mark();
    EXPECT_TRUE(a.IsMarked());
    EXPECT_TRUE(b.IsMarked());
    EXPECT_FALSE(c.IsMarked());
    a.ClearMark();
    // The prefab was never loaded, so the mark was the only flag it had.
    EXPECT_EQ(a.GetLoadFlags(), 0u);
}

TEST_F(PrefabTest, AnOutOfRangeStoredTypeIsLogged)
{
    cPrefab& prefab = Make("broken");
    prefab.AddAsset("FILE", "a.txt", 0, 0, 0);
    // AddAsset drops types it does not know, so a bad one can only be planted in the stored asset
    // afterwards.
    const_cast<PrefabAsset&>(prefab.GetAssets()[0]).type = 40;
    prefab.Load(false);
    prefab.Unload();
    size_t count = 0;
    for (const std::string& line : zarntest::CapturedLog())
        count += line.find("Unknown asset type in prefab broken") != std::string::npos ? 1 : 0;
    // One line comes from Load and one from Unload, as both look at the stored type.
    EXPECT_EQ(count, 2u);
}

} // namespace
