#pragma once
// The rule for file names given by scripts: relative paths only ('\' counts as '/'), no mount prefixes or
// drive letters, and never more than one level above the current folder at any point of the path, so that
// "../mods/<name>/..." is reachable and nothing further out is.

bool IsScriptPathAllowed(const char* path);

// One file name with no folder part, mount prefix or drive letter ("." and ".." are folders): what a script
// may name inside a folder the engine picks for it.
bool IsPlainFileName(const char* name);
