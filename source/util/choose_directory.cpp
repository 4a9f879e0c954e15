#include "util/choose_directory.h"

// No folder picker is available without a desktop shell; the caller sees what a cancelled dialog gives.
std::string ChooseDirectoryDialog(const char* /*title*/)
{
    return std::string();
}
