// The prefab registry as the scripts drive it: registration order, root loads with dependencies, the
// mark-and-sweep, unregistering, and that no prefab goes while its assets are held.

#include "simlib/tests/sim_entity_test_support.h"

#include "gamelib/prefab_registry.h"
#include "support/test_support.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{

// Reference counts per file, as the resource managers keep them.
class CountingRegistry : public cPrefabRegistry
{
public:
    // Prefabs are destroyed here and not left to the base destructor, because by then
    // ReleasePrefabAsset would no longer reach this override and the maps would be gone.
    ~CountingRegistry() override { DestroyAllPrefabs(); }

    int32_t LoadPrefabAsset(int32_t, const std::string& file, float, float, float) override
    {
        // Every load gets a new handle, even for a file already loaded, so sharing shows in the
        // count per file and not in the handles.
        ++references[file];
        handles[next] = file;
        return next++;
    }
    // at() throws for a handle that was never given out. Entries are not erased, so releasing one
    // twice drives the count too low and the tests see it.
    void ReleasePrefabAsset(int32_t, int32_t handle) override { --references[handles.at(handle)]; }

    std::map<std::string, int> references;
    std::map<int32_t, std::string> handles;
    int32_t next = 0;
};

class PrefabRegistryTest : public simtest::SimRowsTest
{
protected:
    void SetUp() override
    {
        SimRowsTest::SetUp();
        // Set before the script starts, so that the TheSim calls of the tests work on this
        // registry.
        mGame.owner = &mRegistry;
        ASSERT_TRUE(Start(R"lua(
function Asset(file) return { type = "FILE", file = file } end
)lua"));
        // Drops what start-up logged, so the counts in a test come from its own calls.
        zarntest::ClearCapturedLog();
    }
    bool Loaded(const char* name)
    {
        return mRegistry.FindPrefab(name) != nullptr && mRegistry.FindPrefab(name)->IsLoaded();
    }
    // A file that was never loaded also reads as 0, because operator[] adds the missing entry.
    int Refs(const char* file) { return mRegistry.references[file]; }

    CountingRegistry mRegistry;
};

TEST_F(PrefabRegistryTest, RegistrationKeepsTheVectorSortedAndTheFirstAssetList)
{
    // ZEBRA is the same prefab as zebra, since names are matched without regard to case, so four
    // registrations leave three entries.
    Run("for _, name in ipairs({'zebra', 'Apple', 'mango'}) do TheSim:RegisterPrefab(name, {Asset(name)}, {}) end "
        "TheSim:RegisterPrefab('ZEBRA', {Asset('other'), Asset('more')}, {})");
    ASSERT_EQ(mRegistry.GetPrefabs().size(), 3u);
    // The order is by name hash and not alphabetical. Strictly less also rules out two entries
    // with one hash.
    for (size_t i = 1; i < mRegistry.GetPrefabs().size(); ++i)
        EXPECT_LT(mRegistry.GetPrefabs()[i - 1]->GetNameHash().GetHash(),
                  mRegistry.GetPrefabs()[i]->GetNameHash().GetHash());
    for (const char* name : {"APPLE", "apple", "Mango", "zebra"})
        EXPECT_NE(mRegistry.FindPrefab(name), nullptr) << name;
    EXPECT_EQ(mRegistry.FindPrefab("zebra")->GetAssets().size(), 1u);
    EXPECT_EQ(mRegistry.FindPrefab("zebra")->GetAssets()[0].file, "zebra");
    EXPECT_EQ(mRegistry.FindPrefab("pear"), nullptr);
}

TEST_F(PrefabRegistryTest, DependenciesStayWhileARootReachesThem)
{
    // hero and sword depend on each other, so loading has to stop at a prefab it has already
    // reached. The 5 among the names does not keep castle from loading.
    Run("TheSim:RegisterPrefab('hero', {Asset('hero.txt'), Asset('shared.txt')}, {'sword'}) "
        "TheSim:RegisterPrefab('sword', {Asset('sword.txt'), Asset('shared.txt')}, {'hero'}) "
        "TheSim:RegisterPrefab('castle', {Asset('castle.txt')}, {}) "
        "TheSim:LoadPrefabs({'hero', 5, 'castle'})");
    EXPECT_EQ(Refs("hero.txt"), 1);
    EXPECT_EQ(Refs("sword.txt"), 1);
    // Each of the two prefabs holds its own reference to the shared file.
    EXPECT_EQ(Refs("shared.txt"), 2);
    EXPECT_TRUE(mRegistry.FindPrefab("hero")->IsRootRequested());
    EXPECT_FALSE(mRegistry.FindPrefab("sword")->IsRootRequested());

    // Clearing a root request alone changes nothing until the sweep.
    mRegistry.UnloadPrefab("castle");
    EXPECT_TRUE(Loaded("castle"));
    Run("TheSim:UnloadPrefabs({'castle'})");
    EXPECT_FALSE(Loaded("castle"));
    EXPECT_TRUE(Loaded("sword")) << "still reached from the hero root";
    EXPECT_EQ(Refs("castle.txt"), 0);

    // The two still name each other, but no root leads to them any more, so the sweep takes both.
    Run("TheSim:UnloadPrefabs({'hero'})");
    EXPECT_FALSE(Loaded("hero"));
    EXPECT_FALSE(Loaded("sword"));
    EXPECT_EQ(Refs("shared.txt"), 0);
    // One line for each UnloadPrefabs call; the direct UnloadPrefab ran no sweep.
    EXPECT_EQ(luatest::CountLogged("MarkAndSweepPrefabs: "), 2u);

    Run("TheSim:LoadPrefabs({'hero'}) TheSim:UnloadAllPrefabs()");
    EXPECT_EQ(Refs("hero.txt"), 0);
    // Unloading releases assets but leaves the prefabs registered.
    EXPECT_EQ(mRegistry.GetPrefabs().size(), 3u);
}

TEST_F(PrefabRegistryTest, UnknownNamesAreReportedOrIgnored)
{
    // ghost is unknown as a dependency and nope as a root. Neither stops hero from loading, and
    // unregistering missing adds no second unload message.
    Run("TheSim:RegisterPrefab('hero', {Asset('hero.txt')}, {'ghost'}) TheSim:LoadPrefabs({'hero', 'nope'}) "
        "TheSim:UnloadPrefabs({'missing'}) TheSim:UnregisterPrefabs({'missing'})");
    EXPECT_EQ(luatest::CountLogged("Could not preload undefined prefab (ghost)"), 1u);
    EXPECT_EQ(luatest::CountLogged("Could not preload undefined prefab (nope)"), 1u);
    EXPECT_EQ(luatest::CountLogged("Could not unload undefined prefab (missing)"), 1u);
    EXPECT_TRUE(Loaded("hero"));
    EXPECT_EQ(mRegistry.GetPrefabs().size(), 1u);
}

TEST_F(PrefabRegistryTest, UnregisterAllKeepsGlobalsAndReleasesWhatItRemoves)
{
    // globals and glob are near misses: world_global ends in global and stays, while globals
    // merely contains it and goes.
    Run("for _, name in ipairs({'global', 'world_global', 'globals', 'glob', 'tree'}) do "
        "TheSim:RegisterPrefab(name, {Asset(name .. '.txt')}, name == 'world_global' and {'tree'} or {}) end "
        "TheSim:LoadPrefabs({'world_global', 'globals'})");
    // tree is loaded only as a dependency of world_global, which sets up the release checked
    // below.
    ASSERT_EQ(Refs("tree.txt"), 1);
    Run("TheSim:UnregisterAllPrefabs()");
    EXPECT_NE(mRegistry.FindPrefab("global"), nullptr);
    EXPECT_NE(mRegistry.FindPrefab("world_global"), nullptr);
    for (const char* name : {"globals", "glob", "tree"})
        EXPECT_EQ(mRegistry.FindPrefab(name), nullptr) << name;
    EXPECT_TRUE(Loaded("world_global"));
    // The tree was still held loaded by a kept root: it is released before it goes.
    EXPECT_EQ(Refs("tree.txt"), 0);
    EXPECT_EQ(Refs("globals.txt"), 0);
    EXPECT_EQ(Refs("world_global.txt"), 1);
    EXPECT_EQ(luatest::CountLogged("Assert failure"), 0u);

    // The exception for globals covers only the call for all; naming one removes it, loaded or
    // not.
    Run("TheSim:LoadPrefabs({'global'}) TheSim:UnregisterPrefabs({'global'})");
    EXPECT_EQ(mRegistry.FindPrefab("global"), nullptr);
    EXPECT_EQ(Refs("global.txt"), 0);
    EXPECT_EQ(luatest::CountLogged("Assert failure"), 0u);
}

TEST_F(PrefabRegistryTest, ReplacingALoadedPrefabKeepsSharedAssetsResident)
{
    Run("TheSim:RegisterPrefab('hero', {Asset('old.txt'), Asset('shared.txt')}, {}) TheSim:LoadPrefabs({'hero'})");
    // Built by hand because registering hero again from the script would keep the first asset
    // list.
    auto replacement = std::make_unique<cPrefab>("HERO", &mRegistry);
    replacement->AddAsset("FILE", "shared.txt", 0, 0, 0);
    replacement->AddAsset("FILE", "new.txt", 0, 0, 0);
    // Taken before the move, after which the registry owns the prefab and replacement is null.
    const cPrefab* fresh = replacement.get();
    mRegistry.RegisterPrefab(std::move(replacement));

    EXPECT_EQ(mRegistry.FindPrefab("hero"), fresh);
    // Nobody loaded the new prefab directly: it took over the loaded state and the root request of
    // the old one.
    EXPECT_TRUE(fresh->IsLoaded());
    EXPECT_TRUE(fresh->IsRootRequested());
    EXPECT_EQ(Refs("old.txt"), 0);
    // The new prefab's load and the old one's release balance out, leaving one reference.
    EXPECT_EQ(Refs("shared.txt"), 1);
    EXPECT_EQ(Refs("new.txt"), 1);
    EXPECT_EQ(mRegistry.GetPrefabs().size(), 1u);
    EXPECT_EQ(luatest::CountLogged("Assert failure"), 0u);
}

} // namespace
