/*
 * Stores a copy of the command line and answers queries by searching it from the front.
 * SetLaunchOptions has to run first; without a stored copy FindOption returns -1, which the
 * queries turn into false or an empty string.
 */
#include "zarn/launch_options.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{

struct LaunchOptions
{
    std::vector<std::string> arguments;
};

// Read and replaced on the init thread only.
std::unique_ptr<LaunchOptions> sLaunchOptions;

// Both strings are walked together, so a shorter one differs at its terminator and a mere prefix
// does not match.
bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char ca = *a;
        char cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

// Index of the first argument that names the option, or -1.
int FindOption(const char* name)
{
    if (!sLaunchOptions || name == nullptr)
        return -1;
    const auto& args = sLaunchOptions->arguments;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == "--")
            return -1;
        // Single-dash arguments and plain values are passed over. An empty name never matches,
        // since a bare "--" has already ended the search.
        if (arg.size() < 2 || arg[0] != '-' || arg[1] != '-')
            continue;
        if (EqualsIgnoringAsciiCase(arg.c_str() + 2, name))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

namespace zarn
{

bool HasLaunchOption(const char* name)
{
    return FindOption(name) >= 0;
}

std::string GetLaunchOptionValue(const char* name, int32_t parameterCount)
{
    const int match = FindOption(name);
    if (match < 0 || parameterCount < 1)
        return std::string();
    const auto& args = sLaunchOptions->arguments;
    // All parameterCount arguments must be present, though just the first is returned: a match at
    // index 2 with a count of 2 needs an argument at index 4.
    const size_t last = static_cast<size_t>(match) + static_cast<size_t>(parameterCount);
    if (last >= args.size())
        return std::string();
    const std::string& value = args[static_cast<size_t>(match) + 1];
    // A leading dash counts as another option, so a negative number such as "-5" also gives an
    // empty string.
    if (!value.empty() && value[0] == '-')
        return std::string();
    return value;
}

} // namespace zarn

namespace zarninternal
{

void SetLaunchOptions(int argc, const char* const* argv)
{
    auto options = std::make_unique<LaunchOptions>();
    // A null entry is kept as an empty string, so the arguments after it keep their positions.
    for (int i = 0; i < argc && argv != nullptr; ++i)
        options->arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    sLaunchOptions = std::move(options);
}

void ClearLaunchOptions()
{
    sLaunchOptions.reset();
}

} // namespace zarninternal
