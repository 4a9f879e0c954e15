#pragma once
#include <string>

// Asks the user for a folder; "" when the dialog is cancelled or the platform has no folder picker.
std::string ChooseDirectoryDialog(const char* title);
