#pragma once
// Screenshots and texture saves that the frame step finishes. Nothing asks for either yet: the frame step
// and the shutdown already call their places.

namespace zarninternal
{

// Hands a finished (or timed-out) screenshot to the game.
void UpdateScreenshot();
// Writes the texture saves whose pixels have arrived.
void UpdateTexturesToSave();
// Drops every pending texture save without writing it.
void ReleaseTexturesToSave();

} // namespace zarninternal
