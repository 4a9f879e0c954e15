#pragma once
// Engine launch options: "--name" arguments of the command line, matched without regard to ASCII case.
// A bare "--" ends the options.

#include <cstdint>
#include <string>

namespace zarn
{

bool HasLaunchOption(const char* name);
// The argument after the option when parameterCount >= 1 and it is not itself an option; otherwise "".
std::string GetLaunchOptionValue(const char* name, int32_t parameterCount);

} // namespace zarn

namespace zarninternal
{

// Keeps a copy of the command line for the queries above; a later call replaces it.
void SetLaunchOptions(int argc, const char* const* argv);
// Forgets the command line: every query answers false or "" afterwards.
void ClearLaunchOptions();

} // namespace zarninternal
