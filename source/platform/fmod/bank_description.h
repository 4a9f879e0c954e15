#pragma once
// The bank file of the sound layer: a small text description in place of a compiled sound bank.
//
//     bank 1
//     # comment lines start with '#'; blank lines are skipped
//     event event:/sfx/jump length=0.5 3d=1 size=2 min=1 max=30 bus=bus:/SFX param=pitch param=size
//     bus bus:/SFX
//     vca vca:/Music
//     snapshot snapshot:/Paused
//     parameter Weather min=0 max=1 default=0
//     string event:/sfx/jump
//
// The first non-comment line must be "bank 1". Each entry names a path with its kind's prefix ("event:/",
// "bus:/", "vca:/", "snapshot:/"); events may give a length in seconds (0 or more, finite; 0 means it plays
// until stopped), a 3D flag, a sound size and a minimum and maximum distance (finite, 0 or more, minimum not
// above maximum), the bus it plays on (the master bus "bus:/" when none is given) and up to 16 parameter
// names. "parameter" lines are the global parameters, with a finite range and default (default inside the
// range). "string" lines are the path strings a strings bank carries. Anything else makes the whole file
// invalid: a bank never loads half. README.md beside this file also lists the layer's environment knobs.

#include "platform/fmod/fmod_common.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fmodlayer
{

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
    std::vector<std::string> snapshots;
    std::vector<ParameterDescriptionData> parameters;
    std::vector<std::string> strings;
};

constexpr size_t kMaxBankFileSize = 4u * 1024u * 1024u;
constexpr size_t kMaxBankLineLength = 1024;
constexpr size_t kMaxEventParameters = 16;

// FMOD_OK and the description, or FMOD_ERR_FORMAT (out is then empty).
FMOD_RESULT ParseBankDescription(const std::string& text, BankDescription& out);
// FMOD_ERR_FILE_NOTFOUND when the file does not open, FMOD_ERR_FILE_BAD when it cannot be read whole or is
// larger than kMaxBankFileSize, otherwise the parse result.
FMOD_RESULT ReadBankDescription(const char* diskPath, BankDescription& out);

} // namespace fmodlayer
