#pragma once
// Game-controller mappings in SDL's "gamecontrollerdb.txt" form, read through the file system.

// Adds the mappings of the file for this platform to SDL; a missing or unreadable file adds nothing.
// Returns the number SDL added (0 also when nothing was read).
int LoadControllerMappings(const char* path);
