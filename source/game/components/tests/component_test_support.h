#pragma once
// A simulation with the pools and update lists of the gameplay components and their Lua classes, over a data
// folder whose main script the test writes, with a game camera whose heading the test sets and textures the
// test names; and the replicated sections of components as bits.

#include "simlib/tests/lua_test_support.h"

#include "game/components/anim_state_lua_proxy.h"
#include "game/components/debug_render_lua_proxy.h"
#include "game/components/follower_component.h"
#include "game/components/follower_lua_proxy.h"
#include "game/components/hitbox_component.h"
#include "game/components/hitbox_lua_proxy.h"
#include "game/components/light_emitter_component.h"
#include "game/components/light_lua_proxy.h"
#include "game/components/network_component.h"
#include "game/components/network_component_lua_proxy.h"
#include "game/components/particle_emitter_lua_proxy.h"
#include "game/components/physics_component.h"
#include "game/components/physics_lua_proxy.h"
#include "game/components/transform_component.h"
#include "game/components/transform_lua_proxy.h"
#include "game/components/ui_transform_lua_proxy.h"
#include "game/render/camera_controller.h"
#include "networklib/network_manager.h"
#include "simlib/component_lua_class.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/sim_log.h"
#include "util/logger.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/vector_stream.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pthread.h>

namespace componenttest
{

// Runs the work on a thread with a stack of the given size and waits for it: a walk that recursed once per
// level of a hierarchy a few thousand deep runs out of it, where the main thread's eight megabytes would need
// a hierarchy too big to build quickly. False when no such thread could be started.
inline bool RunOnStackOf(size_t bytes, const std::function<void()>& work)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    const auto body = [](void* argument) -> void*
    {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

class ComponentSimulation : public cSimulation
{
public:
    explicit ComponentSimulation(cSimulationGame* game) : cSimulation(game)
    {
        cEntityManager& manager = *GetEntityManager();
        ComponentFactory& factory = manager.GetComponentFactory();
        factory.RegisterPool<cTransformComponent>(16);
        factory.RegisterPool<cNetworkComponent>(16);
        factory.RegisterPool<cAnimStateComponent>(16);
        factory.RegisterPool<cPhysicsComponent>(16);
        factory.RegisterPool<cFollowerComponent>(16);
        factory.RegisterPool<cHitBoxComponent>(16);
        factory.RegisterPool<cParticleEmitterComponent>(16);
        factory.RegisterPool<cLightEmitterComponent>(16);
        factory.RegisterPool<cDebugRenderComponent>(16);
        factory.RegisterPool<cUITransformComponent>(16);
        for (uint32_t id : {cTransformComponent::ComponentID(), cNetworkComponent::ComponentID(),
                            cAnimStateComponent::ComponentID(), cPhysicsComponent::ComponentID(),
                            cFollowerComponent::ComponentID(), cHitBoxComponent::ComponentID(),
                            cParticleEmitterComponent::ComponentID(), cLightEmitterComponent::ComponentID(),
                            cDebugRenderComponent::ComponentID()})
            manager.CreateUpdateList(id);
        manager.RegisterUpdate(cTransformComponent::ComponentID(), true);
        manager.RegisterUpdate(cPhysicsComponent::ComponentID(), true);
        manager.RegisterPostUpdate(cFollowerComponent::ComponentID(), false);
    }
    void RegisterLua() override
    {
        lua_State* L = GetLuaState();
        TransformLuaProxy::RegisterLuaClass(L);
        PhysicsLuaProxy::RegisterLuaClass(L);
        HitBoxLuaProxy::RegisterLuaClass(L);
        FollowerLuaProxy::RegisterLuaClass(L);
        LightLuaProxy::RegisterLuaClass(L);
        ParticleEmitterLuaProxy::RegisterLuaClass(L);
        DebugRenderLuaProxy::RegisterLuaClass(L);
        UITransformLuaProxy::RegisterLuaClass(L);
        AnimStateLuaProxy::RegisterLuaClass(L);
        RegisterNetworkComponentLua(L);
    }
    // The tick's move step runs in the post-update, as the game's simulation runs it.
    void DoPostUpdate() override
    {
        if (GetExtraPhysicsStepTick() >= 0 && uint32_t(GetExtraPhysicsStepTick()) == GetTick())
            RunExtraPhysicsStep();
    }
    bool ResetSubclass() override
    {
        SetGameCamera(new cCameraController);
        return true;
    }
};

// Scripts record the stack traces asked for while they run, and the collisions reported to them (the
// simulation takes its entry points when the script loads; a test replaces OnCollision).
inline const char* kComponentScript = R"lua(
Ents = {}
traces = 0
function StackTraceToLog() traces = traces + 1 end
collisions = {}
function OnCollision(a, b) collisions[#collisions + 1] = string.format('%d-%d', a, b) end
function OnPhysicsCollision(a, b) OnCollision(a, b) end
)lua";

// A game whose renderer knows the textures the test names, by handle, with a window of the size the test
// gives and the system events it sends.
class ComponentGame : public luatest::TestGame
{
public:
    bool GetWindowAndViewSize(int32_t& windowWidth, int32_t& windowHeight, int32_t& width,
                              int32_t& height) const override
    {
        windowWidth = width = viewWidth;
        windowHeight = height = viewHeight;
        return true;
    }
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return &dispatcher; }

    int32_t FindTextureHandle(const char* name) override
    {
        const auto found = textures.find(name);
        return found != textures.end() ? found->second : -1;
    }

    // What TheSim:ClearRegisteredAnimEvents does in this game; nothing when unset.
    void ClearRegisteredAnimEvents() override
    {
        if (clearAnimEvents)
            clearAnimEvents();
    }

    std::function<void()> clearAnimEvents;
    std::map<std::string, int32_t> textures;
    int32_t viewWidth = 1280;
    int32_t viewHeight = 720;
    mutable SystemEventDispatcher dispatcher;
};

class ComponentTest : public luatest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kComponentScript);
        mSimulation = std::make_unique<ComponentSimulation>(&mGame);
        ASSERT_TRUE(mSimulation->Reset());
        zarntest::ClearCapturedLog();
    }
    void TearDown() override
    {
        mSimulation.reset();
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    // Script steps run in order in the same state, each with what it must return ("|" between results).
    struct ScriptStep
    {
        std::string code;
        std::string result;
    };
    void ExpectResults(const std::vector<ScriptStep>& steps)
    {
        for (const ScriptStep& step : steps)
            EXPECT_EQ(Run(step.code), step.result) << step.code;
    }
    cEntityManager& Manager() { return *mSimulation->GetEntityManager(); }
    template <class T> T* Add(cEntity* entity) { return Manager().GetOrCreateComponent<T>(entity); }
    cEntity* NewEntity() { return Manager().CreateEntity(); }
    cTransformComponent* NewTransform() { return Add<cTransformComponent>(NewEntity()); }
    // An entity that another machine owns.
    cEntity* NewRemoteEntity()
    {
        cEntity* entity = NewEntity();
        Add<cNetworkComponent>(entity)->OnBecameRemote();
        return entity;
    }

    // Turns the active camera so that its heading is the given number of degrees.
    void SetCameraHeading(float degrees)
    {
        const float radians = (degrees - 180.0f) * 0.017453292f;
        mSimulation->GetActiveCamera()->SetDirection({std::cos(radians), 0.0f, std::sin(radians)});
    }

    ComponentGame mGame;
    std::unique_ptr<ComponentSimulation> mSimulation;
};

// The bytes of a component's replicated section, its last byte filled up with zero bits.
inline std::vector<uint8_t> Section(cNetworkedComponent& component)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamWriter writer(stream);
    component.Serialize(writer);
    writer.Flush();
    return bytes;
}

// The number of bits of the section: a set bit written after it marks where it ends.
inline size_t SectionBits(cNetworkedComponent& component)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamWriter writer(stream);
    component.Serialize(writer);
    writer.WriteBool(true);
    writer.Flush();
    const uint8_t last = bytes.back();
    int lowest = 0;
    while ((last & (1u << lowest)) == 0)
        ++lowest;
    return (bytes.size() - 1) * 8 + size_t(7 - lowest);
}

// The network manager of a game, for the time of a test, with a log whose lines reach the captured log.
class NetworkManagerScope
{
public:
    class CapturingLogger : public NetLogger
    {
    protected:
        void Write(NetLogLevel /*level*/, const char* text) override
        {
            SimLogText(LogLevel_Normal, LogChannel_General, text);
        }
    };

    // Super-verbose network lines are switched on for the scope, so that the tests see them.
    NetworkManagerScope()
        : mPrevious(gNetworkManager),
          mHadSuperVerbose(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_SuperVerboseNetwork))
    {
        gNetworkManager = &mManager;
        zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    }
    ~NetworkManagerScope()
    {
        gNetworkManager = mPrevious;
        if (!mHadSuperVerbose)
            zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    }
    NetworkManagerScope(const NetworkManagerScope&) = delete;
    NetworkManagerScope& operator=(const NetworkManagerScope&) = delete;

private:
    cNetworkManager mManager{std::make_shared<CapturingLogger>()};
    cNetworkManager* mPrevious;
    bool mHadSuperVerbose;
};

} // namespace componenttest
