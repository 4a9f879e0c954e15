#pragma once
// A simulation whose game hands out a prefab owner of the test's choosing, and helpers to reach the entities
// the scripts made.

#include "lua_test_support.h"

#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/prefab_owner.h"

#include <memory>
#include <string>

namespace simtest
{

class PrefabGame : public luatest::TestGame
{
public:
    IPrefabOwner* GetPrefabOwner() override { return owner; }
    IPrefabOwner* owner = nullptr;
};

// A script the rows test runs and what it must print.
struct RowCase
{
    const char* script;
    const char* expected;
};

class SimRowsTest : public luatest::DataFolderTest
{
protected:
    void TearDown() override
    {
        mSimulation.reset();
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    bool Start(const std::string& extra = "")
    {
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + extra);
        mSimulation = std::make_unique<cSimulation>(&mGame);
        return mSimulation->Reset();
    }

    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    cEntityManager& Manager() { return *mSimulation->GetEntityManager(); }
    cEntity* Entity(const std::string& guidExpression)
    {
        return Manager().FindEntity(uint32_t(std::stoul(Run("return " + guidExpression))));
    }

    PrefabGame mGame;
    std::unique_ptr<cSimulation> mSimulation;
};

} // namespace simtest
