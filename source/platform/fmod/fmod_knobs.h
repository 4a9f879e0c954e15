#pragma once
// The sound layer's knobs, read from the environment when a Studio system is created and again on every
// update() (see README.md beside this file):
//   ZARN_FMOD_FAIL            calls that fail with FMOD_ERR_INTERNAL, comma-separated ("Studio::System::initialize",
//                             "EventInstance::start", "System::getNumDrivers", ...)
//   ZARN_FMOD_DRIVERS         the output drivers, comma-separated names; a name starting with '!' is a driver
//                             whose information cannot be read. A change is a device-list change.
//   ZARN_FMOD_UPDATE_STEP_MS  a fixed step of playback time per update() instead of the time that passed
//   ZARN_FMOD_JOURNAL         a file that every event instance's state change is appended to
// Process-wide, main thread only, like the layer itself.

#include <string>
#include <vector>

namespace fmodlayer
{

struct Knobs
{
    std::vector<std::string> failingCalls;
    std::string driversText;
    std::vector<std::string> drivers;
    // Negative: the time that really passed between updates.
    double fixedStepMs = -1.0;
    std::string journalPath;
};

// Re-reads the environment; true when the driver list changed since the last read.
bool RefreshKnobs();
const Knobs& GetKnobs();
// Whether the named call is to fail.
bool CallFails(const char* call);

// The drivers the environment gives, "Silent output" when it names none.
std::vector<std::string> DriversFromText(const std::string& text);

} // namespace fmodlayer
