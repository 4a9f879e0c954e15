#pragma once
// Whether the game already told the player why start-up failed, so that the player sees one box, not two.

void NoteInitErrorShown();
bool WasInitErrorShown();
