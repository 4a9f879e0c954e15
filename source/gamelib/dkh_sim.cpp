/*
 * Sets up the game's simulation and does its end-of-tick work. The constructor registers a pool
 * and an update list for each component type and then places some of those lists in the update
 * phases. A reset makes new cameras and points the two services at this simulation, and unbinding
 * takes that back. The post-update step runs an extra physics step if one is due, updates the
 * system service and then turns the awake transforms if the camera heading has changed.
 */
#include "gamelib/dkh_sim.h"
#include "gamelib/game.h"

#include "game/components/physics_world.h"

#include "game/components/account_manager_component.h"
#include "game/components/anim_state_component.h"
#include "game/components/debug_render_component.h"
#include "game/components/follower_component.h"
#include "game/components/graphics_options_component.h"
#include "game/components/hitbox_component.h"
#include "game/components/image_widget.h"
#include "game/components/label_component.h"
#include "game/components/light_emitter_component.h"
#include "game/components/map_component.h"
#include "game/components/map_layer_manager_component.h"
#include "game/components/network_component.h"
#include "game/components/nine_slice_component.h"
#include "game/components/particle_emitter_component.h"
#include "game/components/physics_component.h"
#include "game/components/post_processor_component.h"
#include "game/components/radial_progress_component.h"
#include "game/components/sound_emitter_component.h"
#include "game/components/text_widget.h"
#include "game/components/transform_component.h"
#include "game/components/twitch_options_component.h"
#include "game/components/ui_transform_component.h"
#include "game/components/video_widget_component.h"
#include "gamelib/model_component.h"
#include "gameservicelib/game_service.h"
#include "gameservicelib/system_service.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/update_list.h"
#include "systemlib/profiler.h"

#include <cmath>
#include <vector>

namespace
{

// Pool, update list and network entry all go by the same component ID, which is how the phase
// registrations further down name a type.
template <class T> void RegisterType(cEntityManager& manager, uint32_t blockSize, bool networked)
{
    manager.GetComponentFactory().RegisterPool<T>(blockSize);
    manager.CreateUpdateList(T::ComponentID());
    if (networked)
        manager.RegisterNetworkedComponent(T::ComponentID());
}

} // namespace

// The cast gives a null mOwnerGame both for a null game and for one that is not a cGame.
// mOwnerGame is declared before mAnimNodeHost, so it is already set when the host's constructor
// takes it.
DKHSim::DKHSim(cSimulationGame* game)
    : cSimulation(game), mOwnerGame(dynamic_cast<cGame*>(game)), mCameraHost(GetSimulationGame()), mAnimNodeHost(mOwnerGame)
{
    RegisterComponentTypes();
}

DKHSim::~DKHSim()
{
    // The base part still exists while this body runs, so GetSimulationGame can be used here.
    UnbindServices();
}

PartitionedSceneGraphNode* DKHSim::GetWorldRoot()
{
    return mOwnerGame != nullptr ? mOwnerGame->GetWorldSceneGraph() : nullptr;
}

SceneGraphNode* DKHSim::GetUIRoot()
{
    return mOwnerGame != nullptr ? mOwnerGame->GetUISceneGraph() : nullptr;
}

// A service is cleared only while it still points at this simulation. If a newer simulation has
// bound itself in the meantime, the end of the old one leaves that binding alone.
void DKHSim::UnbindServices()
{
    const cSimulationGame* game = GetSimulationGame();
    DuskHollowGameService* gameService = game->GetGameService();
    if (gameService != nullptr && gameService->GetSimulation() == this)
        gameService->ClearSimulation();
    DuskHollowSystemService* systemService = game->GetSystemService();
    if (systemService != nullptr && systemService->GetSimulation() == this)
        systemService->ClearSimulation();
}

void DKHSim::RegisterComponentTypes()
{
    cEntityManager* manager = GetEntityManager();
    if (manager == nullptr)
        return;
    cEntityManager& m = *manager;
    // The order of the pools and lists is the order of the table; scripts never see it, the phases below do.
    RegisterType<cTransformComponent>(m, 256, false);
    RegisterType<cUITransformComponent>(m, 256, false);
    RegisterType<cSoundEmitterComponent>(m, 256, false);
    // The third argument marks a type as networked: this one, the next three and cHitBoxComponent
    // further down.
    RegisterType<cAnimStateComponent>(m, 256, true);
    RegisterType<cModelComponent>(m, 256, true);
    RegisterType<cPhysicsComponent>(m, 256, true);
    RegisterType<cNetworkComponent>(m, 256, true);
    RegisterType<cLightEmitterComponent>(m, 32, false);
    RegisterType<cImageWidget>(m, 32, false);
    RegisterType<cVideoWidget>(m, 1, false);
    RegisterType<cTextWidget>(m, 32, false);
    RegisterType<cMapComponent>(m, 1, false);
    RegisterType<cPostProcessorComponent>(m, 1, false);
    RegisterType<cGraphicsOptionsComponent>(m, 1, false);
    RegisterType<cTwitchOptionsComponent>(m, 1, false);
    RegisterType<cAccountManagerComponent>(m, 1, false);
    RegisterType<cLabelComponent>(m, 32, false);
    RegisterType<cFollowerComponent>(m, 256, false);
    RegisterType<cDebugRenderComponent>(m, 256, false);
    RegisterType<cMapLayerManagerComponent>(m, 1, false);
    RegisterType<cHitBoxComponent>(m, 64, true);
    RegisterType<cNineSliceComponent>(m, 64, false);
    RegisterType<cParticleEmitterComponent>(m, 64, false);
    RegisterType<cRadialProgressComponent>(m, 64, false);
    // Comes after the last RegisterType, so that the networked types have all been entered by
    // then.
    m.FinalizeNetworkedComponents();

    // Within a phase the lists run in the order appended here.
    m.RegisterPausedUpdate(cAnimStateComponent::ComponentID(), true);
    m.RegisterPausedUpdate(cSoundEmitterComponent::ComponentID(), true);

    // cNetworkComponent opens this phase and closes the post-update phase, so its two updates
    // enclose the other lists of both. A type named in no phase, such as cLabelComponent, still
    // has its list but gets no update from these registrations.
    m.RegisterUpdate(cNetworkComponent::ComponentID(), true);
    m.RegisterUpdate(cPhysicsComponent::ComponentID(), true);
    m.RegisterUpdate(cTransformComponent::ComponentID(), true);
    m.RegisterUpdate(cAnimStateComponent::ComponentID(), true);
    m.RegisterUpdate(cModelComponent::ComponentID(), true);
    m.RegisterUpdate(cParticleEmitterComponent::ComponentID(), true);

    m.RegisterPostUpdate(cFollowerComponent::ComponentID(), true);
    m.RegisterPostUpdate(cParticleEmitterComponent::ComponentID(), true);
    m.RegisterPostUpdate(cSoundEmitterComponent::ComponentID(), true);
    m.RegisterPostUpdate(cNetworkComponent::ComponentID(), true);

    m.RegisterDebugPauseUpdate(cAnimStateComponent::ComponentID(), true);
    m.RegisterDebugPauseUpdate(cDebugRenderComponent::ComponentID(), true);
}

// The base owns both cameras. mDebugCameraController is a second pointer to the debug one, so it
// has to change together with SetDebugCamera or the two forwards below would reach a deleted
// camera.
bool DKHSim::ResetSubclass()
{
    SetGameCamera(new cCameraController(&mCameraHost));
    mDebugCameraController = new cDebugCameraController(this, &mCameraHost);
    SetDebugCamera(mDebugCameraController);
    // Starting from 0 means the first post-update after a reset reapplies the rotations if the
    // active camera's heading is not 0.
    mLastCameraHeading = 0.0f;
    // A negative tick means that no extra physics step is waiting.
    SetExtraPhysicsStepTick(-1);
    const cSimulationGame* game = GetSimulationGame();
    if (DuskHollowSystemService* systemService = game->GetSystemService())
        systemService->SetSimulation(this);
    if (DuskHollowGameService* gameService = game->GetGameService())
        gameService->SetSimulation(this);
    return true;
}

void DKHSim::DoPostUpdate()
{
    ZARN_PROFILE_SCOPE("DKHSim:DoPostUpdate");
    // The sign is tested before the cast, because -1 as uint32_t is 4294967295 and could equal a
    // real tick. A stored 120 runs the step in tick 120 and in no later one.
    if (GetExtraPhysicsStepTick() >= 0 && uint32_t(GetExtraPhysicsStepTick()) == GetTick())
        RunExtraPhysicsStep();
    if (DuskHollowSystemService* systemService = GetSimulationGame()->GetSystemService())
        systemService->Update();
    // Comes last so that a heading changed by the steps above is still followed in this tick.
    FollowCameraHeading();
}

void DKHSim::SetDebugCameraTarget(const zarn::Vector3& position)
{
    if (mDebugCameraController != nullptr)
        mDebugCameraController->SetTarget(position);
}

void DKHSim::SetDebugCameraRotation(float degrees)
{
    if (mDebugCameraController != nullptr)
        mDebugCameraController->SetHeading(degrees);
}

// Compares the active camera's heading with the one stored by the previous call. A turn from 90 to
// 90.5 reapplies the rotations once; the next tick finds 90.5 stored and does nothing. Without a
// camera the stored heading stays as it is, so a turn made in between is noticed once a camera is
// back.
void DKHSim::FollowCameraHeading()
{
    const cCamera* camera = GetActiveCamera();
    if (camera == nullptr)
        return;
    const float heading = camera->GetHeading();
    if (std::fabs(heading - mLastCameraHeading) > 1.1920929e-7f)
    {
        cEntityManager* manager = GetEntityManager();
        const UpdateList* list =
            manager != nullptr ? manager->FindUpdateList(cTransformComponent::ComponentID()) : nullptr;
        if (list != nullptr)
        {
            // The static cast relies on the list having been looked up by cTransformComponent's
            // own ID.
            for (cComponent* component : list->mAwake)
                if (!component->IsEntityRetired())
                    static_cast<cTransformComponent*>(component)->ReapplyRotation();
        }
    }
    mLastCameraHeading = heading;
}
