/*
 * Builds the text node of an entity by following the links from the entity through its manager and
 * host to the game and its renderer.
 */
#include "game/components/entity_text_node.h"

#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "util/logger.h"

std::unique_ptr<TextNode> MakeEntityTextNode(cEntity* entity, const char* name, const char* component)
{
    // A missing link passes null on to the next step, so the one test of the renderer below covers
    // them all.
    IEntityHost* host =
        entity != nullptr && entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    cGame* game = host != nullptr ? host->GetGame() : nullptr;
    GameRenderer* renderer = game != nullptr ? game->GetRenderer() : nullptr;
    if (renderer == nullptr || renderer->GetFontRenderer() == nullptr)
    {
        // A null entity is logged as entity 0.
        LogPrintf(LogLevel_Warning, LogChannel_General, "%s: entity %u has no game renderer to draw its text with",
                  component, entity != nullptr ? entity->GetGUID() : 0u);
        return nullptr;
    }
    HashedString hashed;
    hashed.SetRegistered(name);
    return std::make_unique<TextNode>(game, hashed, renderer, renderer->GetFontRenderer(), game->GetAtlasManager());
}
