/*
 * Indexes a zip package by walking its local headers from the front, then extracts single entries
 * into memory streams. Load fills the entry array, the hash chains, one string of folded names,
 * the directory tree and the set of nested package prefixes, and the lookups and searches rely on
 * these afterwards. Package bytes come from a copy in memory, from one kept file shared under a
 * lock, or from a file opened for a single extraction. Lookups by name ignore case and the kind of
 * separator, while the directory tree is given names as the package spells them.
 */
#include "zarn_sys/zip_file_loader.h"

#include "systemlib/profiler.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/file_stream.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/wildcard.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>

namespace zarn
{

namespace
{

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
// What an archive without entries begins with.
constexpr uint32_t kEndOfDirectorySignature = 0x06054b50;
// The fixed part of a local header; the name and the extra field follow it.
constexpr uint64_t kLocalHeaderSize = 30;
// Limits both the names in a package and the names looked up. Load's name buffer has one more byte
// for the terminator.
constexpr size_t kMaxNameLength = 1022;
// With this flag the sizes follow the data instead of standing in the local header, so a walk from
// header to header cannot find the next one.
constexpr uint16_t kFlagDataDescriptor = 8;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint64_t kInflateBufferSize = 1024 * 1024;
// Deflate cannot expand a byte of input to more than about 1032 bytes of output; a size beyond that (with a
// margin for tiny streams) is a lie that would only make the extraction allocate for nothing.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kDeflateSizeMargin = 1024;

uint16_t ReadLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Folds ASCII letters only; bytes of 0x80 and above pass unchanged. Names must be folded the same
// way when indexed and when looked up, or entries would not be found.
char FoldNameChar(char c)
{
    if (c == '\\')
        return '/';
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

// On false the name is too long and out holds just its first part, which must not be used for a
// lookup.
bool FoldName(const char* name, std::string& out)
{
    out.clear();
    for (const char* p = name; *p != '\0'; ++p)
    {
        if (out.size() >= kMaxNameLength)
            return false;
        out.push_back(FoldNameChar(*p));
    }
    return true;
}

// Load drops entries that fail this test. For deflate, 10 compressed bytes may claim at most 10 *
// 1032 + 1024 = 11344 bytes; the 64-bit product cannot overflow.
bool SizesPlausible(uint16_t method, uint32_t compressed, uint32_t uncompressed)
{
    if (method == kMethodStore)
        return compressed == uncompressed;
    if (method == kMethodDeflate)
        return uncompressed <= static_cast<uint64_t>(compressed) * kMaxDeflateRatio + kDeflateSizeMargin;
    // Other methods are refused when an entry is opened.
    return true;
}

// Input buffer for Inflate, allocated on a thread's first use and kept until the thread ends. One
// per thread lets extractions run side by side without sharing input. Null when the allocation
// fails; the next call tries again.
uint8_t* ThreadInflateBuffer()
{
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (!buffer)
        buffer.reset(new (std::nothrow) uint8_t[kInflateBufferSize]());
    return buffer.get();
}

// Reads the local headers of a package, from memory or through a window over the file, so that indexing a
// package of many small entries does not cost a seek and two reads per entry.
class HeaderReader
{
public:
    HeaderReader(Stream& stream, const uint8_t* memory, uint64_t length)
        : mStream(stream), mMemory(memory), mLength(length)
    {
    }

    bool Read(uint64_t offset, void* destination, uint64_t count)
    {
        // Written as a subtraction so that a large count cannot wrap around and pass.
        if (offset > mLength || count > mLength - offset)
            return false;
        if (count == 0)
            return true;
        if (mMemory != nullptr)
        {
            std::memcpy(destination, mMemory + offset, count);
            return true;
        }
        // An empty window, as at the start or after a failed read, covers no bytes, so this test
        // leads to a refill.
        if (offset < mWindowStart || offset + count > mWindowStart + mWindow.size())
        {
            // At least the request and at most what is left of the file. The window begins at the
            // requested offset because the headers are walked forwards.
            const uint64_t wanted = std::min<uint64_t>(std::max<uint64_t>(count, kWindowSize), mLength - offset);
            mWindow.resize(wanted);
            mWindowStart = offset;
            if (mStream.Seek(static_cast<int64_t>(offset), SeekOrigin::Begin) != static_cast<int64_t>(offset) ||
                mStream.Read(mWindow.data(), wanted) != static_cast<int64_t>(wanted))
            {
                // Without this, a later call could be served bytes that were never read.
                mWindow.clear();
                return false;
            }
        }
        std::memcpy(destination, mWindow.data() + (offset - mWindowStart), count);
        return true;
    }

private:
    static constexpr uint64_t kWindowSize = 64 * 1024;
    Stream& mStream;
    const uint8_t* mMemory;
    uint64_t mLength;
    std::vector<uint8_t> mWindow;
    uint64_t mWindowStart = 0;
};

} // namespace

// Folds as it goes, so a raw name and its folded form hash alike. The cast through int8_t makes
// bytes of 0x80 and above count as negative whether or not char is signed. "ab" gives 97 * 31 + 98
// = 3105, and longer names wrap at 32 bits.
uint32_t ZipFileLoader::HashName(std::string_view name)
{
    uint32_t hash = 0;
    for (char c : name)
        hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(FoldNameChar(c))));
    return hash;
}

ZipFileLoader::ZipFileLoader() = default;
ZipFileLoader::~ZipFileLoader() = default;

// mMemory points into the data of mKeptStream, so the two must be cleared together. mPath stays;
// Load sets it anew right after this call.
void ZipFileLoader::Reset()
{
    mKeptStream.reset();
    mMemory = nullptr;
    mPackageLength = 0;
    mLoaded = false;
    mEntries.clear();
    mFirstEntryByHash.clear();
    mFoldedNames.clear();
    mNestedPackages.clear();
    mRoot.reset();
}

bool ZipFileLoader::IsHeldInMemory() const
{
    return mMemory != nullptr;
}

// Fails when the file cannot be opened or copied, when an entry uses a data descriptor, or when a
// name is too long or occurs twice. A truncated package still loads, with the entries found before
// the damage.
bool ZipFileLoader::Load(const char* path, bool keepOpen)
{
    Reset();
    mPath = path != nullptr ? path : "";

    StreamPtr stream = path != nullptr ? OpenFileStream(path, FileAccess::Read, false) : nullptr;
    if (!stream || stream->GetLength() < 0)
    {
        LogPrintIf(LoggingOption_VerboseFileIO,
                   "Can't load zip file '%s', file not found, or file format is invalid.\n", mPath.c_str());
        return false;
    }
    // Small packages are copied whole. keepOpen is forced because mMemory will point into the
    // copy, which must then live as long as the index.
    if (stream->GetLength() < kInMemoryLimit)
    {
        std::unique_ptr<MemoryStream> copy = MemoryStream::CopyFrom(stream);
        if (!copy)
            return false;
        stream = std::move(copy);
        keepOpen = true;
    }
    const uint64_t length = static_cast<uint64_t>(stream->GetLength());
    const uint8_t* memory = nullptr;
    if (stream->GetKind() == StreamKind::Memory)
        memory = static_cast<MemoryStream*>(stream.get())->GetData();

    mRoot = std::make_unique<DirectoryNode>();
    HeaderReader reader(*stream, memory, length);
    char name[kMaxNameLength + 1];
    std::string folded;
    uint64_t position = 0;
    // A package that is no package at all still loads (as empty), but says so: a damaged or foreign file in
    // the place of the game's data would otherwise go unnoticed.
    if (length == 0)
        LogPrint("Zip file '%s' is empty!\n", mPath.c_str());
    while (position < length)
    {
        uint8_t header[kLocalHeaderSize];
        // The signature is read on its own first. After the last entry comes the central
        // directory, whose different signature ends the walk without a message.
        if (!reader.Read(position, header, 4) || ReadLe32(header) != kLocalHeaderSignature)
        {
            if (position == 0)
            {
                const bool emptyArchive = length >= 4 && ReadLe32(header) == kEndOfDirectorySignature;
                LogPrint(emptyArchive ? "Zip file '%s' holds no entries!\n" : "Zip file '%s' is not a zip package!\n",
                         mPath.c_str());
            }
            break;
        }
        // The rest goes behind the signature, so the field offsets below count from the start of
        // the header.
        if (!reader.Read(position + 4, header + 4, kLocalHeaderSize - 4))
        {
            LogPrint("Zip file '%s' is truncated at offset %" PRIu64 "!\n", mPath.c_str(), position);
            break;
        }
        const uint16_t flags = ReadLe16(header + 6);
        const uint16_t method = ReadLe16(header + 8);
        const uint32_t checksum = ReadLe32(header + 14);
        const uint32_t compressedSize = ReadLe32(header + 18);
        const uint32_t uncompressedSize = ReadLe32(header + 22);
        const uint16_t nameLength = ReadLe16(header + 26);
        const uint16_t extraLength = ReadLe16(header + 28);

        if (extraLength != 0)
            LogPrint("extra len:%d\n", extraLength);
        if (flags & kFlagDataDescriptor)
        {
            LogPrint("Unsupported zip file!\n");
            Reset();
            return false;
        }
        if (nameLength > kMaxNameLength)
        {
            LogPrint("Invalid filename in zip file!\n");
            Reset();
            return false;
        }
        if (!reader.Read(position + kLocalHeaderSize, name, nameLength))
        {
            LogPrint("Zip file '%s' is truncated at offset %" PRIu64 "!\n", mPath.c_str(), position);
            break;
        }
        name[nameLength] = '\0';

        // A header at 0 with an 8-byte name, no extra field and 100 compressed bytes has its data
        // at 38 and the next header at 138.
        const uint64_t dataOffset = position + kLocalHeaderSize + nameLength + extraLength;
        // Past this test the compressed data of an entry lies within the package; Inflate and
        // ReadStored build on that.
        if (dataOffset > length || compressedSize > length - dataOffset)
        {
            LogPrint("Zip file '%s' is truncated at offset %" PRIu64 "!\n", mPath.c_str(), position);
            break;
        }
        const uint64_t next = dataOffset + compressedSize;
        // Advanced before the checks below, so that an entry skipped with continue is not read
        // again forever.
        position = next;

        // Entries without content, such as directory records, are not indexed: FileExists denies
        // them and searches do not list them.
        if (uncompressedSize == 0)
            continue;
        if (!SizesPlausible(method, compressedSize, uncompressedSize))
        {
            LogPrint("Zip file entry %s has inconsistent sizes!\n", name);
            continue;
        }

        // The result needs no test because the name's length was checked above.
        FoldName(name, folded);
        const uint32_t hash = HashName(folded);
        auto slot = mFirstEntryByHash.find(hash);
        if (slot != mFirstEntryByHash.end())
        {
            for (int32_t index = slot->second; index >= 0; index = mEntries[static_cast<size_t>(index)].nextSameHash)
            {
                const Entry& other = mEntries[static_cast<size_t>(index)];
                if (std::string_view(mFoldedNames).substr(other.nameOffset, other.nameLength) == folded)
                {
                    // The same name twice (or in two spellings of case or separator): no way to tell which
                    // one a lookup means.
                    LogPrint("Hash collision in zip file!\n");
                    Reset();
                    return false;
                }
            }
        }

        Entry entry;
        entry.dataOffset = dataOffset;
        entry.method = method;
        entry.compressedSize = compressedSize;
        entry.uncompressedSize = uncompressedSize;
        entry.checksum = checksum;
        // Kept as an offset rather than a pointer, since mFoldedNames may move in memory as it
        // grows.
        entry.nameOffset = mFoldedNames.size();
        entry.nameLength = static_cast<uint32_t>(folded.size());
        // New entries go to the front of their chain. If entries 3 and 7 share a hash, the map
        // holds 7, entry 7 points to 3, and entry 3 ends the chain with -1.
        entry.nextSameHash = slot != mFirstEntryByHash.end() ? slot->second : -1;
        mFoldedNames += folded;
        const int32_t index = static_cast<int32_t>(mEntries.size());
        mEntries.push_back(entry);
        mFirstEntryByHash[hash] = index;

        AddToDirectoryTree(name);

        // Records the path up to and including the first ".zip", folded: "Mods\A.zip/x.txt" adds
        // "mods/a.zip". The set absorbs the repeats from other files under the same prefix.
        if (const char* zip = std::strstr(name, ".zip"))
        {
            std::string prefix;
            for (const char* p = name; p < zip + 4; ++p)
                prefix.push_back(FoldNameChar(*p));
            mNestedPackages.insert(std::move(prefix));
        }
    }

    // Otherwise the stream is closed on return, and OpenReadStream opens mPath again for each
    // extraction. mMemory is set only along with the stream that owns the bytes.
    if (keepOpen)
    {
        mKeptStream = std::move(stream);
        mMemory = memory;
    }
    mPackageLength = length;
    mLoaded = true;
    return true;
}

// The result points into mEntries and is valid until the next Load or Reset. Null for a name that
// is null, too long or unknown, and when no package is loaded.
const ZipFileLoader::Entry* ZipFileLoader::FindEntry(const char* name) const
{
    if (!mLoaded || name == nullptr)
        return nullptr;
    // Reused between calls to spare an allocation per lookup, and separate for each thread.
    thread_local std::string folded;
    if (!FoldName(name, folded))
        return nullptr;
    auto slot = mFirstEntryByHash.find(HashName(folded));
    if (slot == mFirstEntryByHash.end())
        return nullptr;
    for (int32_t index = slot->second; index >= 0; index = mEntries[static_cast<size_t>(index)].nextSameHash)
    {
        const Entry& entry = mEntries[static_cast<size_t>(index)];
        // Different names can share a hash, so the folded text decides.
        if (std::string_view(mFoldedNames).substr(entry.nameOffset, entry.nameLength) == folded)
            return &entry;
    }
    return nullptr;
}

bool ZipFileLoader::FileExists(const char* name) const
{
    return FindEntry(name) != nullptr;
}

// Compares with whole recorded prefixes: if "data/maps.zip" is recorded, that name is found but
// "data/maps.zip/a.txt" is not.
bool ZipFileLoader::HasZipPrefix(const char* name) const
{
    if (!mLoaded || name == nullptr)
        return false;
    std::string folded;
    if (!FoldName(name, folded))
        return false;
    return mNestedPackages.find(folded) != mNestedPackages.end();
}

// Tries the memory copy first, then the caller's own stream, then the kept file. Only the kept
// file needs the lock, as an own stream serves a single extraction. A short read counts as
// failure.
bool ZipFileLoader::ReadAt(Stream* ownStream, uint64_t offset, void* destination, uint64_t count)
{
    if (mMemory != nullptr)
    {
        if (offset > mPackageLength || count > mPackageLength - offset)
            return false;
        std::memcpy(destination, mMemory + offset, count);
        return true;
    }
    auto readFrom = [&](Stream& stream)
    {
        return stream.Seek(static_cast<int64_t>(offset), SeekOrigin::Begin) == static_cast<int64_t>(offset) &&
               stream.Read(destination, count) == static_cast<int64_t>(count);
    };
    if (ownStream != nullptr)
        return readFrom(*ownStream);
    if (!mKeptStream)
        return false;
    // The kept file has one position for every thread that extracts from this package.
    std::lock_guard<std::mutex> lock(mReadLock);
    return readFrom(*mKeptStream);
}

// Load accepts a stored entry only if both sizes are equal, so reading the uncompressed size stays
// within the entry's data.
bool ZipFileLoader::ReadStored(const Entry& entry, Stream* ownStream, uint8_t* out)
{
    return ReadAt(ownStream, entry.dataOffset, out, entry.uncompressedSize);
}

// Succeeds only when the end of the deflate stream is reached. produced may still be less than the
// declared size, which the caller has to check. out must have room for entry.uncompressedSize
// bytes.
bool ZipFileLoader::Inflate(const Entry& entry, Stream* ownStream, const char* name, uint8_t* out, uint64_t& produced)
{
    produced = 0;
    z_stream zs;
    // Zeroed fields select zlib's default allocator, and avail_in of 0 makes the loop fetch input
    // first.
    std::memset(&zs, 0, sizeof(zs));
    // Negative window bits mean raw deflate data, without zlib's header and trailer, as zip
    // entries hold it.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
    {
        LogPrint("Error inflating zip data of %s!\n", name);
        return false;
    }
    zs.next_out = out;
    // Caps the output, so damaged data cannot write beyond the result.
    zs.avail_out = entry.uncompressedSize;

    uint8_t* buffer = nullptr;
    if (mMemory == nullptr)
        buffer = ThreadInflateBuffer();

    uint64_t remaining = entry.compressedSize;
    uint64_t offset = entry.dataOffset;
    bool ended = false;
    // If the input buffer could not be allocated, the loop is skipped and the call ends as a
    // failure through the cleanup below.
    while (mMemory != nullptr || buffer != nullptr)
    {
        if (zs.avail_in == 0)
        {
            // Input used up before the end of the deflate stream: the entry is cut short.
            if (remaining == 0)
                break;
            uint64_t chunk;
            if (mMemory != nullptr)
            {
                if (offset > mPackageLength || remaining > mPackageLength - offset)
                    break;
                // In memory the whole input is handed over at once.
                chunk = remaining;
                zs.next_in = const_cast<Bytef*>(mMemory + offset);
            }
            else
            {
                // From a file, 2.5 MiB of compressed data takes three rounds of 1, 1 and 0.5 MiB.
                // The buffer is refilled only once zlib has used up the previous chunk.
                chunk = std::min(remaining, kInflateBufferSize);
                if (!ReadAt(ownStream, offset, buffer, chunk))
                    break;
                zs.next_in = buffer;
            }
            zs.avail_in = static_cast<uInt>(chunk);
            remaining -= chunk;
            offset += chunk;
        }
        const uInt inBefore = zs.avail_in;
        const uInt outBefore = zs.avail_out;
        const int result = inflate(&zs, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END)
        {
            ended = true;
            break;
        }
        // Z_BUF_ERROR is not among these: it is not fatal, and the progress test below decides
        // whether to go on.
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR)
            break;
        // No progress with input at hand means the output space is full: more data than the entry declares.
        if (zs.avail_in == inBefore && zs.avail_out == outBefore)
            break;
    }
    // Every way out of the loop passes here, so the zlib state is released on failure too.
    produced = zs.total_out;
    inflateEnd(&zs);
    if (!ended)
        LogPrint("Error inflating zip data of %s!\n", name);
    return ended;
}

// Returns a stream with its own copy of the data, positioned at 0, or null on failure. One kind of
// damage is tolerated: a deflated entry that ends properly but short comes back padded with zeros.
std::unique_ptr<MemoryStream> ZipFileLoader::OpenReadStream(const char* name)
{
    ZARN_PROFILE_SCOPE("zarn::ZipFileLoader::OpenReadStream");
    const Entry* entry = FindEntry(name);
    if (entry == nullptr)
        return nullptr;
    // Load indexes entries of other methods as well, so FileExists can be true for a name that
    // fails here.
    if (entry->method != kMethodStore && entry->method != kMethodDeflate)
    {
        LogPrint("Unsupported zip file! %s (invalid compression method. Only store or deflate is allowed)\n", name);
        return nullptr;
    }

    // Needed only if Load kept neither a memory copy nor an open file.
    StreamPtr ownStream;
    if (mMemory == nullptr && !mKeptStream)
    {
        ownStream = OpenFileStream(mPath.c_str(), FileAccess::Read, false);
        if (!ownStream)
            return nullptr;
    }

    std::unique_ptr<MemoryStream> result = MemoryStream::CreateWithLength(entry->uncompressedSize);
    if (!result)
        return nullptr;

    bool whole = true;
    if (entry->method == kMethodStore)
    {
        if (!ReadStored(*entry, ownStream.get(), result->GetData()))
        {
            LogPrint("Error reading zip data of %s!\n", name);
            return nullptr;
        }
    }
    else
    {
        uint64_t produced = 0;
        if (!Inflate(*entry, ownStream.get(), name, result->GetData(), produced))
            return nullptr;
        // Can only mean too few bytes, since Inflate is capped at the declared size; the
        // subtraction below therefore cannot wrap.
        if (produced != entry->uncompressedSize)
        {
            LogPrint("Zip file data for file %s error: uncompressed Size doesn't match! length %" PRIu64
                     ", expected %d !\n",
                     name, produced, static_cast<int>(entry->uncompressedSize));
            // The missing tail is defined rather than left as whatever the allocator held.
            std::memset(result->GetData() + produced, 0, entry->uncompressedSize - produced);
            // Spares the padded data the checksum test, which would turn it into a failure.
            whole = false;
        }
    }
    // A stored entry has nothing else that could tell damaged bytes from good ones; a deflated one may
    // inflate cleanly from damaged data too.
    if (whole && crc32(0, result->GetData(), entry->uncompressedSize) != entry->checksum)
    {
        LogPrint("Zip file entry %s has a wrong checksum!\n", name);
        return nullptr;
    }
    result->SetPosition(0);
    return result;
}

// Each part is held back in last until another one follows, which shows it to be a folder.
// "a/b/c.txt" thus makes the folders a and b and puts the file c.txt into b.
void ZipFileLoader::AddToDirectoryTree(const char* name)
{
    if (name == nullptr)
        return;
    if (!mRoot)
        mRoot = std::make_unique<DirectoryNode>();
    DirectoryNode* node = mRoot.get();
    std::string_view rest(name);
    std::string_view last;
    while (!rest.empty())
    {
        const size_t separator = rest.find_first_of("\\/");
        const std::string_view part = rest.substr(0, separator);
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
        // Skips leading and doubled separators, so "a//b" is the same as "a/b".
        if (part.empty())
            continue;
        if (!last.empty())
        {
            auto child = node->children.find(last);
            if (child == node->children.end())
                child = node->children.emplace(std::string(last), std::make_unique<DirectoryNode>()).first;
            node = child->second.get();
        }
        last = part;
    }
    if (!last.empty())
        node->files.emplace_back(last);
}

// Adds bare names without their path. A folder that is itself reported is not entered; recursion
// goes only into those that are not.
void ZipFileLoader::SearchDirectory(const DirectoryNode& node, const char* pattern, uint32_t flags, bool recursive,
                                    FileSearchSet& result) const
{
    // An empty pattern accepts every name here, whereas WildcardMatch would match it only with an
    // empty name.
    const bool anyName = pattern[0] == '\0';
    for (const auto& [childName, child] : node.children)
    {
        if ((flags & FileSearch_Directories) && (anyName || WildcardMatch(pattern, childName.c_str())))
            result.insert(FileSearchEntry{childName, FileSearchKind_Directory});
        else if (recursive)
            SearchDirectory(*child, pattern, flags, recursive, result);
    }
    if (flags & FileSearch_Files)
    {
        for (const std::string& file : node.files)
            if (anyName || WildcardMatch(pattern, file.c_str()))
                result.insert(FileSearchEntry{file, FileSearchKind_File});
    }
}

void ZipFileLoader::FindFilesMatching(const char* directory, const char* pattern, uint32_t flags, bool recursive,
                                      FileSearchSet& result) const
{
    if (!mLoaded || !mRoot || directory == nullptr || pattern == nullptr)
        return;
    const DirectoryNode* node = mRoot.get();
    std::string_view rest(directory);
    // Follows the path one part at a time; an empty directory, or one of separators alone, leaves
    // the search at the root.
    while (!rest.empty())
    {
        const size_t separator = rest.find_first_of("\\/");
        const std::string_view part = rest.substr(0, separator);
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
        if (part.empty())
            continue;
        auto child = node->children.find(part);
        // An unknown folder adds nothing to the result and is not reported as an error.
        if (child == node->children.end())
            return;
        node = child->second.get();
    }
    SearchDirectory(*node, pattern, flags, recursive, result);
}

} // namespace zarn
