#pragma once
// The game's simulation: which component types exist, how many of each a pool block holds, in which update
// phases each runs and which are replicated, which Lua classes every new Lua state gets and in what order,
// and what ends every tick (the extra physics step a script's move asks for).

#include "game/render/debug_camera_controller.h"
#include "gamelib/game_anim_node_host.h"
#include "gamelib/game_camera_host.h"
#include "simlib/simulation.h"

#include <cstdint>

class cGame;

class DKHSim : public cSimulation
{
public:
    // The game may be null (tests and tools): the simulation then runs as a freshly started game.
    explicit DKHSim(cSimulationGame* game);
    ~DKHSim() override;

    void RegisterLua() override;
    bool ResetSubclass() override;
    void PreUpdate(float) override {}
    void DoPostUpdate() override;
    void SetDebugCameraTarget(const zarn::Vector3& position) override;
    void SetDebugCameraRotation(float degrees) override;
    // The services hold references into the Lua state; they let go of them before it closes.
    void OnLuaStateClosing() override { UnbindServices(); }
    float GetLastCameraHeading() const { return mLastCameraHeading; }
    // The game object it runs in, for what its entities draw through; null in tests and tools.
    cGame* GetGame() override { return mOwnerGame; }
    // The game's scene roots while it plays: world and interface nodes without a parent node hang there, so that
    // the frame draws them. Null without a game or before play starts.
    PartitionedSceneGraphNode* GetWorldRoot() override;
    SceneGraphNode* GetUIRoot() override;
    // Null without a game: its entities' animation nodes then draw nothing.
    AnimNodeHost* GetAnimNodeHost() override { return mOwnerGame != nullptr ? &mAnimNodeHost : nullptr; }

private:
    void RegisterComponentTypes();
    void RegisterServiceLua(lua_State* L);
    void UnbindServices();
    // Billboards face the camera: a turn of the camera turns every awake Transform once.
    void FollowCameraHeading();

    float mLastCameraHeading = 0.0f;
    cGame* mOwnerGame;
    // What both camera controllers read of the game; it outlives them (the base deletes them when it goes).
    GameCameraHost mCameraHost;
    GameAnimNodeHost mAnimNodeHost;
    // The debug camera the base owns, kept typed for the forwards; null until the first reset.
    cDebugCameraController* mDebugCameraController = nullptr;
};
