#pragma once
// The bank file of the sound layer: a small text description in place of a compiled sound bank.
//
//     bank 1
//     # comment lines start with '#'; blank lines are skipped
//     event event:/sfx/jump length=0.5 3d=1 size=2 min=1 max=30 bus=bus:/SFX param=pitch param=size
//     event event:/music/theme sound=music/theme.ogg loop=1 volume=0.8 bus=bus:/Music
//     bus bus:/SFX
//     vca vca:/Music bus=bus:/Music
//     snapshot snapshot:/Paused bus=bus:/SFX pause=1 bus=bus:/Music volume=0.5
//     parameter Weather min=0 max=1 default=0
//     string event:/sfx/jump
//
// The first non-comment line must be "bank 1". Each entry names a path with its kind's prefix ("event:/",
// "bus:/", "vca:/", "snapshot:/"); events may give a length in seconds (0 or more, finite; 0 means it plays
// until stopped), a 3D flag, a sound size and a minimum and maximum distance (finite, 0 or more, minimum not
// above maximum), the bus it plays on (the master bus "bus:/" when none is given), up to 16 parameter names,
// and the sound it plays: an Ogg Vorbis file named relative to the bank file's folder (no absolute path, no
// "." or ".." part), whether it loops and its volume (0 to 10, linear). A VCA may name up to 16 buses it
// turns up or down (each with the buses below it). A snapshot may name up to 16 buses, each followed by what
// the snapshot does to it while it plays: a volume (0 to 10, linear) it multiplies the bus's by, "mute=1",
// "pause=1". "parameter" lines are the global parameters, with a finite range and default (default inside the
// range). "string" lines are the path strings a strings bank carries. Anything else makes the whole file
// invalid: a bank never loads half. README.md beside this file also lists the layer's environment knobs.

#include "platform/fmod/fmod_common.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fmodlayer
{

// What a snapshot does to one bus while it plays.
struct BusSetting
{
    std::string bus;
    float volume = 1.0f;
    bool mute = false;
    bool pause = false;
};

struct EventDescriptionData
{
    std::string path;
    float lengthSeconds = 0.0f;
    bool is3D = false;
    float soundSize = 0.0f;
    float minDistance = 1.0f;
    float maxDistance = 20.0f;
    std::string bus = "bus:/";
    std::vector<std::string> parameters;
    // The sound file, relative to the bank's folder; empty for an event that plays nothing.
    std::string sound;
    bool loop = false;
    float volume = 1.0f;
    // A snapshot's settings (snapshots are described as events without sound).
    std::vector<BusSetting> busSettings;
};

struct ParameterDescriptionData
{
    std::string name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
};

struct BankDescription
{
    std::vector<EventDescriptionData> events;
    std::vector<std::string> buses;
    std::vector<std::string> vcas;
    // The buses of each VCA, in the order of `vcas`.
    std::vector<std::vector<std::string>> vcaBuses;
    std::vector<std::string> snapshots;
    // The settings of each snapshot, in the order of `snapshots`.
    std::vector<std::vector<BusSetting>> snapshotSettings;
    std::vector<ParameterDescriptionData> parameters;
    std::vector<std::string> strings;
};

constexpr size_t kMaxBankFileSize = 4u * 1024u * 1024u;
constexpr size_t kMaxBankLineLength = 1024;
constexpr size_t kMaxEventParameters = 16;
constexpr size_t kMaxNamedBuses = 16;
constexpr size_t kMaxSoundPathLength = 255;

// A finite number inside [low, high], written whole (nothing after it); the bank's and the sound recipes' rule.
bool ParseNumberInRange(const std::string& text, double low, double high, double& out);

// Whether a sound file's name stays inside the bank's folder: relative, of '/'-separated parts none of which
// is empty, "." or "..", without backslashes or control characters.
bool IsSafeSoundPath(const std::string& path);

// FMOD_OK and the description, or FMOD_ERR_FORMAT (out is then empty).
FMOD_RESULT ParseBankDescription(const std::string& text, BankDescription& out);
// FMOD_ERR_FILE_NOTFOUND when the file does not open, FMOD_ERR_FILE_BAD when it cannot be read whole or is
// larger than kMaxBankFileSize, otherwise the parse result.
FMOD_RESULT ReadBankDescription(const char* diskPath, BankDescription& out);

} // namespace fmodlayer
