#pragma once
// When a save fails, the log carries a fingerprint of the failed file's disk path instead of the path
// itself, so support can match reports without the log showing the user's folder names.

#include <string>

// Two lowercase letters per byte of the path's 16-bit units (low byte first), keyed by the build identity.
std::string MakePathFingerprint(const std::u16string& widePath);
// Logs "[CRITICAL] Fingerprint:%s." for the disk path of the virtual path.
void LogPathFingerprint(const char* virtualPath);
