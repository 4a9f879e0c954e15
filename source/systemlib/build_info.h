#pragma once
// The identity of this build. Every value is fixed when the program is built; the revision, the expected
// package sizes and the build time come from the build (see build_info.cpp).

#include <cstdint>

namespace BuildInfo
{
const char* GetProductName();
const char* GetBuildFlavor();
const char* GetConfiguration();
const char* GetPlatform();
const char* GetAppRegion();
const char* GetReleaseChannel();
// The build's revision number; -1 in development builds.
int32_t GetAppVersion();
const char* GetAppVersionString();
// "YYYY-MM-DD HH:MM:SS".
const char* GetBuildDateString();
// The build time as Unix seconds.
int32_t GetBuildTimestamp();
// Expected byte sizes of "../data.zip" and "../data_scripts.zip", for telling modified data apart.
int32_t GetDataZipSize();
int32_t GetDataScriptsZipSize();
// The line that opens the log after its header; built once and kept.
const char* GetVersionLine();
} // namespace BuildInfo
