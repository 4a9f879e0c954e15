/*
 * Turns the recorded zone events of several threads into one binary capture, written either to a
 * file or into a byte vector. Both entry points build a buffered writer over their own sink and
 * run the same serializer, then flush what is left in the buffer. The serializer goes over the
 * threads twice: first to collect the names and files in use into sorted tables, then to write the
 * events as indices into those tables. Each thread's record lock is taken anew in each pass, and
 * the event counts taken in the first pass bound the second.
 */
#include "systemlib/profiler_capture.h"

#include "systemlib/os_path.h"
#include "systemlib/thread.h"
#include "util/logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

constexpr size_t kBufferSize = 1048576;
constexpr size_t kMaxTableEntries = 0xFFFF;
constexpr size_t kMaxStringLength = 0xFFFF;

// Appends into a fixed buffer and hands it to the sink whole whenever an append does not fit.
template <typename Sink> class BufferedWriter
{
public:
    // The sink and the buffer are borrowed and must outlive the writer. The capacity must be above
    // zero, or Append could make no progress.
    BufferedWriter(Sink& sink, uint8_t* buffer, size_t capacity) : mSink(sink), mBuffer(buffer), mCapacity(capacity) {}

    void Append(const void* data, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        while (size > 0)
        {
            // A full buffer is flushed at once, so there is room for at least one byte here. An
            // append may be split: with 1048570 bytes filled, 10 more go in as 6, a flush, then 4
            // at the start of the buffer.
            const size_t room = mCapacity - mFill;
            const size_t part = std::min(room, size);
            std::memcpy(mBuffer + mFill, bytes, part);
            mFill += part;
            bytes += part;
            size -= part;
            if (mFill == mCapacity)
                FlushBuffer();
        }
    }
    void U8(uint8_t value) { Append(&value, 1); }
    void U16(uint16_t value)
    {
        // Shifting fixes the byte order whatever the machine's own is: 0x1234 is written as 0x34,
        // 0x12.
        const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
        Append(bytes, 2);
    }
    void U32(uint32_t value)
    {
        uint8_t bytes[4];
        for (int i = 0; i < 4; ++i)
            bytes[i] = uint8_t(value >> (8 * i));
        Append(bytes, 4);
    }
    void U64(uint64_t value)
    {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = uint8_t(value >> (8 * i));
        Append(bytes, 8);
    }

    void FlushBuffer()
    {
        if (mFill > 0)
            mSink.Write(mBuffer, mFill);
        mFill = 0;
    }

private:
    Sink& mSink;
    uint8_t* mBuffer;
    size_t mCapacity;
    size_t mFill = 0;
};

struct FileSink
{
    FILE* file;
    // Stays set after the first short write. Serialization carries on regardless, and the result
    // is looked at once at the end.
    bool failed = false;
    void Write(const uint8_t* data, size_t size)
    {
        if (std::fwrite(data, 1, size, file) != size)
            failed = true;
    }
};

struct VectorSink
{
    std::vector<uint8_t>& out;
    void Write(const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); }
};

std::string CutString(const std::string& text)
{
    return text.size() > kMaxStringLength ? text.substr(0, kMaxStringLength) : text;
}

// Used both when filling the file table and when looking files up, so a null file becomes the same
// empty entry in both.
const char* FileText(const char* file)
{
    return file ? file : "";
}

// A sorted table of distinct strings, limited to what a 16-bit index can address.
class StringTable
{
public:
    // All additions come before Finish, and lookups after it, because the binary search relies on
    // the sorted order.
    void Add(const std::string& text) { mEntries.push_back(CutString(text)); }
    void Finish()
    {
        std::sort(mEntries.begin(), mEntries.end());
        mEntries.erase(std::unique(mEntries.begin(), mEntries.end()), mEntries.end());
        // Keeps the first 65535 entries in byte order, so indices run from 0 to 65534 and the
        // count itself still fits 16 bits.
        if (mEntries.size() > kMaxTableEntries)
            mEntries.resize(kMaxTableEntries);
    }
    // -1 when the text did not fit into the table.
    int32_t IndexOf(const std::string& text) const
    {
        // Cut as in Add, so an overlong text finds its shortened entry; texts that agree in their
        // first 65535 bytes share one.
        const std::string key = CutString(text);
        auto it = std::lower_bound(mEntries.begin(), mEntries.end(), key);
        if (it == mEntries.end() || *it != key)
            return -1;
        return int32_t(it - mEntries.begin());
    }
    const std::vector<std::string>& Entries() const { return mEntries; }

private:
    std::vector<std::string> mEntries;
};

template <typename Sink>
void Serialize(BufferedWriter<Sink>& writer, const std::vector<std::string>& metaData,
               const std::vector<ProfilerCaptureThread>& allThreads)
{
    const std::vector<ProfilerCaptureThread> threads(
        allThreads.begin(), allThreads.begin() + std::min(allThreads.size(), kMaxTableEntries));

    // Threads may still append while the file is written; only the events seen while the tables were
    // collected are written, so every index they need is in the tables.
    StringTable names;
    StringTable files;
    std::vector<size_t> eventCounts;
    // Indexed like each thread's own name list; a slot no counted event uses stays empty.
    std::vector<std::vector<std::string>> usedNames(threads.size());
    for (size_t t = 0; t < threads.size(); ++t)
    {
        const ProfilerCaptureThread& thread = threads[t];
        std::lock_guard<ProfilerRecordLock> lock(*thread.lock);
        // Later appends are ignored: a thread with 10 events here and 12 in the second pass has 10
        // considered for writing.
        const size_t count = thread.events->size();
        eventCounts.push_back(count);
        std::vector<std::string>& local = usedNames[t];
        local.assign(thread.names->size(), std::string());
        std::vector<uint8_t> used(thread.names->size(), 0);
        for (size_t i = 0; i < count; ++i)
        {
            const ProfilerZoneEvent& event = (*thread.events)[i];
            if (event.nameIndex < used.size())
                used[event.nameIndex] = 1;
            if (event.type == 'B')
                files.Add(FileText(event.file));
        }
        for (size_t n = 0; n < used.size(); ++n)
        {
            if (!used[n])
                continue;
            local[n] = (*thread.names)[n];
            names.Add(local[n]);
        }
    }
    names.Finish();
    files.Finish();

    writer.Append("QPRF", 4);
    writer.U8(1);

    // The strings alternate key and value, and an odd last one is left out: 5 strings give 2
    // pairs.
    const size_t pairCount = std::min(metaData.size() / 2, kMaxTableEntries);
    writer.U16(uint16_t(pairCount));
    for (size_t i = 0; i < pairCount * 2; ++i)
    {
        writer.U32(uint32_t(metaData[i].size()));
        writer.Append(metaData[i].data(), metaData[i].size());
    }

    for (const StringTable* table : {&names, &files})
    {
        writer.U16(uint16_t(table->Entries().size()));
        for (const std::string& entry : table->Entries())
        {
            writer.U16(uint16_t(entry.size()));
            writer.Append(entry.data(), entry.size());
        }
    }

    writer.U16(uint16_t(threads.size()));
    std::vector<int32_t> nameIndex;
    std::vector<uint8_t> keep;
    std::vector<uint8_t> openZones;
    for (size_t t = 0; t < threads.size(); ++t)
    {
        // Even events already counted need the lock, since an append can reallocate the log's
        // vector of chunk pointers.
        std::lock_guard<ProfilerRecordLock> lock(*threads[t].lock);
        const ProfilerEventLog& events = *threads[t].events;
        const size_t count = eventCounts[t];
        const uint32_t threadKey = zarn::HashThreadId(threads[t].threadId);

        // The thread's own name indices in the shared table; -1 for names that did not fit.
        nameIndex.assign(usedNames[t].size(), -1);
        // Each name is searched for once per thread, so that the events below find theirs by plain
        // indexing.
        for (size_t n = 0; n < usedNames[t].size(); ++n)
            nameIndex[n] = names.IndexOf(usedNames[t][n]);
        auto nameOf = [&](const ProfilerZoneEvent& event)
        { return event.nameIndex < nameIndex.size() ? nameIndex[event.nameIndex] : -1; };

        // An end is kept exactly when its begin was, so the zones stay paired.
        keep.assign(count, 0);
        // A stack of the keep decisions of zones still open, emptied so that one thread's unclosed
        // zones cannot pair with the next one's ends. If an outer begin is kept and an inner one
        // dropped, it holds 1, 0: the first end pops 0 and is dropped, the second pops 1 and is
        // kept.
        openZones.clear();
        uint32_t kept = 0;
        for (size_t i = 0; i < count; ++i)
        {
            const ProfilerZoneEvent& event = events[i];
            bool keepThis;
            if (event.type == 'B')
            {
                keepThis = nameOf(event) >= 0 && files.IndexOf(FileText(event.file)) >= 0;
                openZones.push_back(keepThis ? 1 : 0);
            }
            else if (!openZones.empty())
            {
                keepThis = openZones.back() != 0;
                openZones.pop_back();
            }
            else
            {
                // An end with no open begin in the log is judged by its name alone.
                keepThis = nameOf(event) >= 0;
            }
            keep[i] = keepThis ? 1 : 0;
            kept += keepThis ? 1 : 0;
        }

        // The count precedes the events in the format, so every keep decision has to be made
        // before the first event is written.
        writer.U32(kept);
        for (size_t i = 0; i < count; ++i)
        {
            if (!keep[i])
                continue;
            const ProfilerZoneEvent& event = events[i];
            writer.U8(uint8_t(event.type));
            if (event.type == 'B')
            {
                // Out-of-range lines are pinned instead of wrapping: -1 becomes 0 and 70000
                // becomes 65535.
                writer.U16(uint16_t(std::clamp(event.line, 0, 0xFFFF)));
                writer.U16(uint16_t(files.IndexOf(FileText(event.file))));
            }
            writer.U16(uint16_t(nameOf(event)));
            writer.U32(threadKey);
            writer.U64(event.time);
        }
    }
}

} // namespace

bool WriteProfilerCapture(const char* virtualPath, const std::vector<std::string>& metaData,
                          const std::vector<ProfilerCaptureThread>& threads)
{
    FILE* file = OS_OpenFile(virtualPath, "wb");
    if (!file && gLogger)
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "BufferedWriter: failed to open %s", virtualPath);
    // A failed allocation gives null here instead of throwing, so it can be logged and returned as
    // false.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBufferSize]);
    if (!buffer && gLogger)
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "BufferedWriter: failed to allocate %zu bytes",
                        kBufferSize);
    if (!file || !buffer)
    {
        if (file)
            std::fclose(file);
        return false;
    }

    FileSink sink{file};
    BufferedWriter<FileSink> writer(sink, buffer.get(), kBufferSize);
    Serialize(writer, metaData, threads);
    // Append flushes only a full buffer, so without this the last partial one would be lost.
    writer.FlushBuffer();
    // Closing writes out what the C library still buffers, so a write error may first show here.
    const bool closed = std::fclose(file) == 0;
    if ((sink.failed || !closed) && gLogger)
        gLogger->Printf(LogLevel_Error, LogChannel_General, "BufferedWriter: failed to write %s", virtualPath);
    return !sink.failed && closed;
}

std::vector<uint8_t> BuildProfilerCapture(const std::vector<std::string>& metaData,
                                          const std::vector<ProfilerCaptureThread>& threads)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(kBufferSize);
    // The sink appends to the vector by reference, which makes the flush before the return
    // necessary.
    VectorSink sink{out};
    BufferedWriter<VectorSink> writer(sink, buffer.data(), buffer.size());
    Serialize(writer, metaData, threads);
    writer.FlushBuffer();
    return out;
}
