#pragma once
// This game's game object: what it adds to cGame is its render resources and banks, set up once the
// managers are initialised.

#include "gamelib/game.h"

class cDuskHollowGame : public cGame
{
public:
    cDuskHollowGame(int argc, char** argv) : cGame(argc, argv) {}

protected:
    bool DoGameSpecificInitialize() override;
};
