#pragma once
// The game object's prefab registry: assets load through the game's own managers and its renderer's.

#include "gamelib/prefab_registry.h"

class cGame;

class cGamePrefabRegistry final : public cPrefabRegistry
{
public:
    explicit cGamePrefabRegistry(cGame* game) : mGame(game) {}
    // The prefabs are released while the game's managers still exist.
    ~cGamePrefabRegistry() override { DestroyAllPrefabs(); }

    int32_t LoadPrefabAsset(int32_t type, const std::string& file, float param1, float param2, float param3) override;
    void ReleasePrefabAsset(int32_t type, int32_t handle) override;

private:
    cGame* mGame;
};
