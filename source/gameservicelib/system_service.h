#pragma once
// The game's system services as the scripts will reach them. The Lua side is not here yet: the service
// exists so the game object can own and update it.

class DuskHollowSystemService
{
public:
    // Per tick, while a simulation runs.
    void Update() {}
};
