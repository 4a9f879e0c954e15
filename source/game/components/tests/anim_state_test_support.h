#pragma once
// A simulation whose entities' animation nodes resolve through a real animation manager over a data folder:
// the bank "hero_bank" with the build "hero" and a few animations made for the AnimState tests, and a script
// that records every entity event with the tick it came on.

#include "component_test_support.h"

#include "animlib/anim_manager.h"
#include "animlib/tests/stub_anim_node_host.h"
#include "game/components/anim_state_lua_proxy.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "support/anim_fixtures.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace animstatetest
{

inline const char* const kBank = "hero_bank";
// 30 frames a second: at 60 ticks a second each frame shows for two ticks.
inline constexpr float kFrameRate = 30.0f;

class AnimStateSimulation : public componenttest::ComponentSimulation
{
public:
    AnimStateSimulation(cSimulationGame* game, AnimNodeHost* host) : ComponentSimulation(game), mHost(host)
    {
        cEntityManager& manager = *GetEntityManager();
        manager.RegisterUpdate(cAnimStateComponent::ComponentID(), true);
        manager.RegisterPausedUpdate(cAnimStateComponent::ComponentID(), true);
        manager.RegisterDebugPauseUpdate(cAnimStateComponent::ComponentID(), true);
    }
    AnimNodeHost* GetAnimNodeHost() override { return mHost; }

private:
    AnimNodeHost* mHost;
};

// Events as "name@tick", in order, but for the wake of each new entity; EventsText() empties the list.
inline const char* kEventScript = R"lua(
events = {}
function PushEntityEvent(guid, name, data)
    if name == "entitywake" then return end
    local text = name .. "@" .. string.format("%d", TheSim:GetTick())
    if type(data) == "table" then
        text = text .. string.format("{%s,%s,%.4f}", tostring(data.name), tostring(data.looping), data.time)
    end
    events[#events + 1] = text
end
function EventsText() local text = table.concat(events, " ") events = {} return text end
)lua";

inline zarntest::AnimFixtureElement Element(const char* symbol, uint32_t layer, float x = 0.0f)
{
    zarntest::AnimFixtureElement element;
    element.symbol = HashString(symbol);
    element.layer = layer;
    element.transform[4] = x;
    return element;
}

// Animations of the bank: "walk" 10 frames, "idle" 4 frames, "jump" 2 frames, each frame one "body" element;
// the picking animations "front", "back" (a triangle wound the other way) and "always" (its layer picked
// while hidden); "hold" shows the symbol "hand" where the entity stands.
inline zarntest::AnimFixture HeroAnims()
{
    zarntest::AnimFixture fixture;
    const auto add = [&](const char* name, uint32_t frames, std::vector<zarntest::AnimFixtureElement> elements)
    {
        zarntest::AnimFixtureAnim anim;
        anim.name = name;
        anim.bank = HashString(kBank);
        anim.frameRate = kFrameRate;
        for (uint32_t f = 0; f < frames; ++f)
        {
            zarntest::AnimFixtureFrame frame;
            frame.x = 0.0f;
            frame.y = 0.0f;
            frame.w = 10.0f;
            frame.h = 10.0f;
            frame.elements = elements;
            anim.frames.push_back(frame);
        }
        fixture.anims.push_back(anim);
    };
    add("walk", 10, {Element("body", HashString("torso"))});
    add("idle", 4, {Element("body", HashString("torso"))});
    add("jump", 2, {Element("body", HashString("torso"))});
    add("front", 1, {Element("tri", HashString("skin"))});
    add("back", 1, {Element("back", HashString("skin"))});
    add("always", 1, {Element("tri", cAnimStateComponent::kAlwaysPickedHash)});
    add("hold", 1, {Element("hand", HashString("arm"))});
    return fixture;
}

// Symbols "body" and "tri" are the triangle (0,0) (4,0) (0,4); "back" is the same triangle wound the other way.
inline zarntest::BuildFixture HeroBuild()
{
    zarntest::BuildFixture build;
    build.name = "hero";
    struct Symbol
    {
        const char* name;
        bool reversed;
    };
    std::vector<Symbol> symbols{{"body", false}, {"tri", false}, {"back", true}};
    std::sort(symbols.begin(), symbols.end(),
              [](const Symbol& a, const Symbol& b) { return HashString(a.name) < HashString(b.name); });
    for (const Symbol& s : symbols)
    {
        zarntest::BuildFixtureSymbol symbol;
        symbol.hash = HashString(s.name);
        zarntest::BuildFixtureFrame frame;
        frame.duration = 100;
        frame.firstVertex = uint32_t(build.vertices.size());
        frame.vertexCount = 3;
        symbol.frames.push_back(frame);
        build.symbols.push_back(symbol);
        const float points[3][2] = {{0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 4.0f}};
        for (int v = 0; v < 3; ++v)
        {
            const int p = s.reversed ? 2 - v : v;
            build.vertices.push_back(zarntest::BuildFixtureVertex{points[p][0], points[p][1], 0.0f, 0.5f, 0.5f, 0.0f});
        }
    }
    return build;
}

class AnimStateTest : public componenttest::ComponentTest
{
protected:
    void SetUp() override
    {
        // Names of hashed strings, for the getters that return them.
        mLookup = std::make_unique<HashStringLookup>();
        mPreviousLookup = gHashStringLookup;
        gHashStringLookup = mLookup.get();
        luatest::DataFolderTest::SetUp();
        ASSERT_TRUE(mRenderer.InitializeOffMainThread());
        mTrans = mRenderer.CreateTextureFromMemory(0, nullptr, AnimManager::kTransTextureName);
        mManager = std::make_unique<AnimManager>(&mRenderer);
        mHost.mManager = mManager.get();
        mHost.mRenderer = &mRenderer;
        mData.Write("anim/hero/anim.bin", zarntest::WriteAnimFixture(HeroAnims()));
        mData.Write("anim/hero/build.bin", zarntest::WriteBuildFixture(HeroBuild()));
        mManager->RegisterAnimationEvent("anim/hero", "walk", 3, "step");
        mManager->RegisterAnimationEvent("anim/hero", "idle", 0, "blink");
        mHero = mManager->Load("anim/hero", true, false);
        ASSERT_NE(mHero, INVALID_RESOURCE_HANDLE);

        mData.Write("scripts/main.lua",
                    std::string(luatest::kRecordingEntryPoints) + componenttest::kComponentScript + kEventScript);
        mSimulation = std::make_unique<AnimStateSimulation>(&mGame, &mHost);
        ASSERT_TRUE(mSimulation->Reset());
        zarntest::ClearCapturedLog();
    }
    void TearDown() override
    {
        mSimulation.reset();
        cAnimStateComponent::ClearClientSideBuildOverrideFlags();
        mManager->Release(mHero);
        mManager.reset();
        mRenderer.GetTextureManager()->Release(mTrans);
        cSimulation::ClearLuaError();
        luatest::DataFolderTest::TearDown();
        gHashStringLookup = mPreviousLookup;
    }

    // One simulation tick.
    void Tick() { mSimulation->Update(cSimulation::kTickSeconds, true, true); }
    std::string Events() { return Run("return EventsText()"); }
    uint32_t CurrentTick() const { return mSimulation->GetTick(); }

    // A script entity "e" with a Transform when asked and its AnimState "a", playing nothing yet with the hero
    // build and bank.
    cAnimStateComponent* NewScriptAnim(bool withTransform = true)
    {
        const std::string transform = withTransform ? "e:AddTransform() " : "";
        const std::string guid =
            Run("e = TheSim:CreateEntity() " + transform +
                "a = e:AddAnimState() a:SetBank('hero_bank') a:SetBuild('hero') return e:GetGUID()");
        cEntity* entity = Manager().FindEntity(uint32_t(std::stoul(guid)));
        return entity != nullptr ? entity->GetAnimStateComponent() : nullptr;
    }

    std::unique_ptr<HashStringLookup> mLookup;
    HashStringLookup* mPreviousLookup = nullptr;
    renderertest::TestRenderer mRenderer;
    ResourceHandle mTrans = -1;
    std::unique_ptr<AnimManager> mManager;
    animtest::StubAnimNodeHost mHost;
    ResourceHandle mHero = -1;
};

} // namespace animstatetest
