#pragma once
// The script error state of the process: it outlives simulations so that a restart sees whether the run
// already failed, and every simulation constructor clears it.

#include <string>

struct LuaErrorState
{
    // The first error's text (as shown to the player) while firstError is set.
    std::string lastError;
    bool firstError = false;
    // Set once a later error has been logged; later ones are silent.
    bool secondErrorLogged = false;
    // 0 no error; counting down from 0.1 s after the first error; -1 once the clock is stopped.
    float freezeTimer = 0.0f;
};

LuaErrorState& GetLuaErrorState();
