#pragma once
// Writes zip archives for reports (feedback, crash and save-folder archives). The archive and the sources
// of its entries are opened through the caller's minizip file-function table, so both may be virtual paths.

#include <minizip/ioapi.h>
#include <minizip/zip.h>

#include <cstdint>

class cZipWriter
{
public:
    // The table must outlive the writer; null selects minizip's own disk-file functions.
    cZipWriter(const char* archivePath, zlib_filefunc_def* fileFunctions);
    // Finishes an archive the owner left open, so that it is never left without its directory.
    ~cZipWriter();
    cZipWriter(const cZipWriter&) = delete;
    cZipWriter& operator=(const cZipWriter&) = delete;

    bool IsOpen() const { return mArchive != nullptr; }

    // compress false stores the bytes in uncompressed deflate blocks (method 8, level 0).
    // False when any step of minizip fails or the count is negative.
    bool AddFileFromMemory(const void* bytes, const char* entryName, int32_t count, bool compress);
    // Copies a source file opened through the table. A source that cannot be opened or read whole leaves an
    // empty entry of that name and gives false.
    bool AddFileFromPath(const char* sourcePath, const char* entryName, bool dropLastByte, bool compress);
    // Writes the central directory; minizip's result (ZIP_OK is 0). No entry may be added afterwards.
    int Close();

private:
    bool OpenEntry(const char* entryName, bool compress);
    bool CloseEntry();

    zipFile mArchive = nullptr;
    zlib_filefunc_def* mFileFunctions = nullptr;
    // minizip's disk functions, used when the caller gives no table.
    zlib_filefunc_def mDefaultFunctions{};
};
