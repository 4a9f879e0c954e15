/*
 * Builds a zip archive through minizip, one entry at a time, with the archive and its source files
 * reached through one file-function table. Both ways of adding data open an entry, write at most
 * one block into it and close it again, and give true only when each step worked. A null archive
 * handle marks a writer that could not be created or is already closed, and adding then fails.
 * Closing writes the directory, and the destructor does so if the owner has not.
 */
#include "zarn_sys/zip_writer.h"

#include "zarn_sys/log_print.h"

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <vector>

cZipWriter::cZipWriter(const char* archivePath, zlib_filefunc_def* fileFunctions)
{
    if (fileFunctions == nullptr)
    {
        // The default table lives in the object, so the pointer kept below stays valid for the
        // writer's whole life.
        fill_fopen_filefunc(&mDefaultFunctions);
        fileFunctions = &mDefaultFunctions;
    }
    mFileFunctions = fileFunctions;
    mArchive = zipOpen2(archivePath, APPEND_STATUS_CREATE, nullptr, mFileFunctions);
    if (mArchive == nullptr)
        zarn::LogPrint("cZipWriter: cannot create the archive '%s'\n", archivePath);
}

cZipWriter::~cZipWriter()
{
    if (mArchive != nullptr)
        Close();
}

bool cZipWriter::OpenEntry(const char* entryName, bool compress)
{
    if (mArchive == nullptr)
        return false;
    const int level = compress ? Z_DEFAULT_COMPRESSION : 0;
    const int result =
        zipOpenNewFileInZip(mArchive, entryName, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level);
    if (result != ZIP_OK)
    {
        zarn::LogPrint("cZipWriter: cannot open the entry '%s' (%d)\n", entryName, result);
        return false;
    }
    return true;
}

bool cZipWriter::CloseEntry()
{
    const int result = zipCloseFileInZip(mArchive);
    if (result != ZIP_OK)
    {
        zarn::LogPrint("cZipWriter: cannot close an entry (%d)\n", result);
        return false;
    }
    return true;
}

bool cZipWriter::AddFileFromMemory(const void* bytes, const char* entryName, int32_t count, bool compress)
{
    // Checked before the entry is opened, so a refused call leaves no entry behind. A negative
    // count would turn into a huge unsigned length below. Null bytes are accepted with a count of
    // 0, which adds an empty entry.
    if (count < 0 || (count > 0 && bytes == nullptr))
    {
        zarn::LogPrint("cZipWriter: refused %d bytes for the entry '%s'\n", count, entryName);
        return false;
    }
    if (!OpenEntry(entryName, compress))
        return false;
    const int written = zipWriteInFileInZip(mArchive, bytes, static_cast<unsigned>(count));
    if (written != ZIP_OK)
        zarn::LogPrint("cZipWriter: writing the entry '%s' failed (%d)\n", entryName, written);
    // The entry is closed in every case, so that the next one starts cleanly.
    const bool closed = CloseEntry();
    // A good write is not enough: closing flushes the compressor, so data can still fail to reach
    // the archive there.
    return written == ZIP_OK && closed;
}

// The source is read whole into memory before a byte goes into the entry, so a short read never
// leaves part of a file under that name.
bool cZipWriter::AddFileFromPath(const char* sourcePath, const char* entryName, bool dropLastByte, bool compress)
{
    if (!OpenEntry(entryName, compress))
        return false;

    voidpf source = mFileFunctions->zopen_file(mFileFunctions->opaque, sourcePath,
                                               ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    // The entry is already open here and has to be closed on this way out too.
    if (source == nullptr)
    {
        CloseEntry();
        return false;
    }

    bool ok = false;
    std::vector<uint8_t> buffer;
    long size = -1;
    // The size is the position after seeking to the end; -1 stays when either call fails.
    if (mFileFunctions->zseek_file(mFileFunctions->opaque, source, 0, ZLIB_FILEFUNC_SEEK_END) == 0)
        size = mFileFunctions->ztell_file(mFileFunctions->opaque, source);
    if (size < 0 || size > INT32_MAX ||
        mFileFunctions->zseek_file(mFileFunctions->opaque, source, 0, ZLIB_FILEFUNC_SEEK_SET) != 0)
    {
        zarn::LogPrint("cZipWriter: cannot size the source '%s'\n", sourcePath);
    }
    else
    {
        buffer.resize(static_cast<size_t>(size));
        const uLong read = size == 0 ? 0
                                     : mFileFunctions->zread_file(mFileFunctions->opaque, source, buffer.data(),
                                                                  static_cast<uLong>(size));
        if (read != static_cast<uLong>(size))
            zarn::LogPrint("cZipWriter: read %lu of %ld bytes of '%s'\n", read, size, sourcePath);
        else
            ok = true;
    }
    mFileFunctions->zclose_file(mFileFunctions->opaque, source);

    if (ok)
    {
        size_t count = buffer.size();
        // A source of 10 bytes gives 9, and an empty one stays at 0 instead of wrapping round.
        if (dropLastByte && count > 0)
            --count;
        const int written = zipWriteInFileInZip(mArchive, buffer.data(), static_cast<unsigned>(count));
        if (written != ZIP_OK)
        {
            zarn::LogPrint("cZipWriter: writing the entry '%s' failed (%d)\n", entryName, written);
            ok = false;
        }
    }
    if (!CloseEntry())
        ok = false;
    return ok;
}

int cZipWriter::Close()
{
    if (mArchive == nullptr)
        return ZIP_PARAMERROR;
    const int result = zipClose(mArchive, nullptr);
    // The handle is dropped even when finishing failed, so the destructor cannot close it a second
    // time, and a repeated call gives ZIP_PARAMERROR.
    mArchive = nullptr;
    if (result != ZIP_OK)
        zarn::LogPrint("cZipWriter: finishing the archive failed (%d)\n", result);
    return result;
}
