#pragma once
// The file functions through which the zip writer reads and writes report archives in the engine's file
// system: paths are virtual ("FEEDBACK:feedback_1.zip"), and up to ten files are open at once over all
// writers (a further open fails, and its entry is missing from the archive). Main thread only.

#include <minizip/ioapi.h>

#include <cstddef>

constexpr size_t kReportZipFileSlots = 10;

// The table, shared by every writer.
zlib_filefunc_def* GetReportZipFileFunctions();
// Slots in use now (tests).
size_t CountOpenReportZipFiles();
