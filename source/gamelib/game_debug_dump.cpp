// The game object's dump of the entities behind a scene-graph node, asked for by the scene graph when it
// meets a node it cannot draw (a transform or position that is not a number).

#include "gamelib/game.h"

#include "game/render/scene_graph_node.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "util/string_builder.h"

#include <unordered_map>

void cGame::DebugDumpEntityInfo(SceneGraphNode* node, int32_t depth)
{
    cEntityManager* manager = mSimulation != nullptr ? mSimulation->GetEntityManager() : nullptr;
    if (manager == nullptr)
        return;
    // An entity owns its world and UI nodes. Components that draw through nodes of their own (animation
    // states, image and text widgets) do not keep them here yet.
    std::unordered_map<const SceneGraphNode*, const cEntity*> owners;
    for (const cEntity* entity : manager->GetEntities())
    {
        if (entity->GetWorldNode() != nullptr)
            owners.emplace(entity->GetWorldNode(), entity);
        if (entity->GetUINode() != nullptr)
            owners.emplace(entity->GetUINode(), entity);
    }
    for (; node != nullptr; node = node->GetParent(), ++depth)
    {
        const char* prefix = depth == 0 ? "(" : "(Parent ";
        const uint32_t id = node->GetName().GetHash();
        const auto owner = owners.find(node);
        if (owner == owners.end())
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "%s%d) Entity for SceneGraph Node %d (0x%X) not be found!",
                      prefix, depth, static_cast<int>(id), id);
            continue;
        }
        LogPrintf(LogLevel_Error, LogChannel_General, "%s%d) Debug Dump Entity Info for SceneGraph Node %d (0x%X)",
                  prefix, depth, static_cast<int>(id), id);
        StringBuilder text(255);
        owner->second->GetDebugString(text);
        LogPrintf(LogLevel_Error, LogChannel_General, "%s", text.GetText());
    }
}
