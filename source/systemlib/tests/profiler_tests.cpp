/*
 * Checks the byte layout of a profiler capture and how cProfiler comes to write one. Some tests
 * feed hand-built event lists straight to BuildProfilerCapture and compare the bytes or parse them
 * back. Others run a real profiler: the first ToggleCapture starts recording, zones are opened and
 * closed, and the second toggle writes quorlan.prf to a scratch folder, where a strict parser
 * picks it up. The file is therefore read after the closing toggle, or after the profiler is
 * destroyed. Scope objects reach the profiler through the global gProfiler, so the fixture sets
 * and clears it around its tests.
 */
#include "systemlib/profiler.h"

#include "main_log_capture.h"
#include "systemlib/profiler_capture.h"
#include "systemlib/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

using systemlibtest::MainLogCapture;

// Little-endian byte assembly for expected captures.
class Bytes
{
public:
    Bytes& Raw(const std::string& text)
    {
        mBytes.insert(mBytes.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& U8(uint8_t v) { return Put(v, 1); }
    Bytes& U16(uint16_t v) { return Put(v, 2); }
    Bytes& U32(uint32_t v) { return Put(v, 4); }
    Bytes& U64(uint64_t v) { return Put(v, 8); }
    // The length is cut to 16 bits, so the text must be shorter than 65536 bytes or the prefix no
    // longer matches what follows.
    Bytes& Str16(const std::string& text) { return U16(uint16_t(text.size())).Raw(text); }
    Bytes& Str32(const std::string& text) { return U32(uint32_t(text.size())).Raw(text); }
    const std::vector<uint8_t>& Get() const { return mBytes; }

private:
    // Pushes the lowest byte first: Put(300, 2) gives 0x2C, then 0x01. Returning the object is
    // what lets a whole record be written as one chain.
    Bytes& Put(uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            mBytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> mBytes;
};

// Begin and end records share this struct, but an end has no line or file in the capture. Both
// stay 0 there, and 0 is also a valid file index, so look at type before using them.
struct ParsedEvent
{
    char type;
    uint16_t line = 0;
    uint16_t file = 0;
    uint16_t name;
    // The result of zarn::HashThreadId for the recording thread, not the thread id itself.
    uint32_t threadKey;
    uint64_t time;
};

// Holds whatever was read up to the first error, so check ok before relying on the tables.
struct ParsedCapture
{
    bool ok = false;
    // Keys and values in one flat list: a key at an even index, its value right after it.
    std::vector<std::string> pairs;
    std::vector<std::string> names;
    std::vector<std::string> files;
    std::vector<std::vector<ParsedEvent>> threads;
};

// Reads a capture back, checking every length against the data and every index against its table.
ParsedCapture Parse(const std::vector<uint8_t>& data)
{
    ParsedCapture out;
    size_t at = 0;
    bool good = true;
    // Reads a little-endian number of up to 8 bytes. The first read past the end clears good, and
    // from then on take returns 0 and text returns an empty string without moving, so the code
    // below need not test after each read.
    auto take = [&](size_t size) -> uint64_t
    {
        if (!good || at + size > data.size())
        {
            good = false;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < size; ++i)
            v |= uint64_t(data[at + i]) << (8 * i);
        at += size;
        return v;
    };
    auto text = [&](size_t length)
    {
        if (!good || at + length > data.size())
        {
            good = false;
            return std::string();
        }
        std::string s(data.begin() + long(at), data.begin() + long(at + length));
        at += length;
        return s;
    };
    // The version byte is read only once the four-byte mark has matched. On a mismatch ok still
    // has its initial false.
    if (text(4) != "QPRF" || take(1) != 1)
        return out;
    // This counts pairs, so twice as many strings follow, with 32-bit lengths where the two tables
    // below use 16-bit ones. Testing good in the loop keeps a damaged count from running on after
    // the data has ended.
    const uint64_t pairs = take(2);
    for (uint64_t i = 0; i < pairs * 2 && good; ++i)
        out.pairs.push_back(text(size_t(take(4))));
    // Names come before files in the capture, and both come before the events, whose indexes are
    // checked against the finished tables.
    for (std::vector<std::string>* table : {&out.names, &out.files})
    {
        const uint64_t count = take(2);
        for (uint64_t i = 0; i < count && good; ++i)
            table->push_back(text(size_t(take(2))));
    }
    const uint64_t threads = take(2);
    for (uint64_t t = 0; t < threads && good; ++t)
    {
        std::vector<ParsedEvent> events;
        const uint64_t count = take(4);
        for (uint64_t i = 0; i < count && good; ++i)
        {
            ParsedEvent e{};
            // A begin record takes 19 bytes and an end record 15, because the end leaves out the
            // 2-byte line and the 2-byte file index.
            e.type = char(take(1));
            if (e.type == 'B')
            {
                e.line = uint16_t(take(2));
                e.file = uint16_t(take(2));
                good = good && e.file < out.files.size();
            }
            else
            {
                good = good && e.type == 'E';
            }
            e.name = uint16_t(take(2));
            good = good && e.name < out.names.size();
            e.threadKey = uint32_t(take(4));
            e.time = take(8);
            events.push_back(e);
        }
        out.threads.push_back(events);
    }
    // Bytes left over after the last thread also make the capture bad, so a wrong count cannot
    // pass by stopping early.
    out.ok = good && at == data.size();
    return out;
}

// One thread's recorded events, built by hand.
struct RecordedThread
{
    explicit RecordedThread(uint32_t id) : threadId(id) {}

    // Stores a name once per thread: emplace offers the next free index and hands back the old one
    // if the name is known. Adding outer, inner, inner, outer gives name indexes 0, 1, 1, 0.
    RecordedThread& Add(const std::string& name, uint64_t time, char type, const char* file, int32_t line)
    {
        ProfilerZoneEvent event;
        auto [it, added] = index.emplace(name, uint32_t(names.size()));
        if (added)
            names.push_back(name);
        event.nameIndex = it->second;
        event.time = time;
        event.type = type;
        event.file = file;
        event.line = line;
        events.push_back(event);
        return *this;
    }
    // Hands out pointers to this object's own members, so it must stay alive and in place until
    // the capture has been built.
    ProfilerCaptureThread View() { return {&lock, &events, &names, threadId}; }

    ProfilerRecordLock lock;
    ProfilerEventLog events;
    std::deque<std::string> names;
    std::map<std::string, uint32_t> index;
    uint32_t threadId;
};

// The name indexes inside a thread are not those of the file. Thread A knows "outer" as 0, but in
// the sorted table it is 2, so the builder has to translate them.
TEST(ProfilerCapture, KnownSessionGivesExactBytes)
{
    RecordedThread threadA(7);
    threadA.Add("outer", 10, 'B', "main.cpp", 12)
        .Add("inner", 11, 'B', "io.cpp", 300)
        .Add("inner", 19, 'E', "io.cpp", 300)
        .Add("outer", 25, 'E', "main.cpp", 12);
    RecordedThread threadB(9);
    // These times need more than 32 bits, so a time cut short on its way into the file would show
    // up here.
    threadB.Add("Worker", 0x123456789ull, 'B', "main.cpp", 40).Add("Worker", 0x12345678Aull, 'E', "main.cpp", 40);
    // A name the thread knows but no event of this capture uses is not listed.
    threadB.names.push_back("unused");
    const std::vector<uint8_t> capture = BuildProfilerCapture(
        {"Profiler_CurIndex", "1.50", "Profiler_StartIndex", "0.00"}, {threadA.View(), threadB.View()});

    const uint32_t keyA = zarn::HashThreadId(7);
    const uint32_t keyB = zarn::HashThreadId(9);
    Bytes expected;
    expected.Raw("QPRF").U8(1);
    expected.U16(2).Str32("Profiler_CurIndex").Str32("1.50").Str32("Profiler_StartIndex").Str32("0.00");
    // Names and files in ascending byte order: upper case sorts first.
    expected.U16(3).Str16("Worker").Str16("inner").Str16("outer");
    expected.U16(2).Str16("io.cpp").Str16("main.cpp");
    expected.U16(2);
    expected.U32(4);
    expected.U8('B').U16(12).U16(1).U16(2).U32(keyA).U64(10);
    expected.U8('B').U16(300).U16(0).U16(1).U32(keyA).U64(11);
    expected.U8('E').U16(1).U32(keyA).U64(19);
    expected.U8('E').U16(2).U32(keyA).U64(25);
    expected.U32(2);
    expected.U8('B').U16(40).U16(1).U16(0).U32(keyB).U64(0x123456789ull);
    expected.U8('E').U16(0).U32(keyB).U64(0x12345678Aull);
    EXPECT_EQ(capture, expected.Get());
}

// With the long name there are 65541 distinct names for a table of 65535. The long name sorts
// first, so z00000 to z65533 stay beside it and the six names from z65534 on fall out.
TEST(ProfilerCapture, TablesBeyondSixteenBitsLeaveWholeZonesOut)
{
    // 65536 + 4 distinct names: the last ones in byte order do not fit the table, and their zones go
    // with them, begin and end together; the nested zone inside a dropped one stays.
    std::vector<std::string> names;
    for (int i = 0; i < 65540; ++i)
    {
        // Padding to five digits makes byte order equal to numeric order, so names.back() is also
        // the last name in the sorted table.
        char name[16];
        std::snprintf(name, sizeof(name), "z%05d", i);
        names.push_back(name);
    }
    RecordedThread thread(1);
    thread.Add(names.back(), 1, 'B', "f.cpp", 1)
        .Add(names.front(), 2, 'B', "f.cpp", 2)
        .Add(names.front(), 3, 'E', "f.cpp", 2)
        .Add(names.back(), 4, 'E', "f.cpp", 1);
    // Names 0 and 65539 were used by the nested pair above, so with this loop each of the 65540
    // names has one zone.
    for (int i = 1; i < 65539; ++i)
        thread.Add(names[size_t(i)], 5, 'B', "f.cpp", 70000).Add(names[size_t(i)], 6, 'E', "f.cpp", 70000);
    // A name longer than a 16-bit length can say is cut, not wrapped.
    const std::string longName(70000, 'a');
    thread.Add(longName, 7, 'B', "f.cpp", -5).Add(longName, 8, 'E', "f.cpp", -5);

    const ParsedCapture parsed = Parse(BuildProfilerCapture({}, {thread.View()}));
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.names.size(), 65535u);
    EXPECT_EQ(parsed.names.front(), std::string(65535, 'a'));
    ASSERT_EQ(parsed.threads.size(), 1u);
    const std::vector<ParsedEvent>& kept = parsed.threads[0];
    // Dropping only one half of a zone would take the depth below zero on the way or leave it
    // above zero at the end.
    int depth = 0;
    for (const ParsedEvent& e : kept)
    {
        depth += e.type == 'B' ? 1 : -1;
        ASSERT_GE(depth, 0);
        if (e.type == 'B')
        {
            EXPECT_LE(e.line, 65535);
        }
    }
    EXPECT_EQ(depth, 0);
    // The outer zone's name sorts last and is gone; its inner zone z00000 is still there, first.
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(parsed.names[kept[0].name], "z00000");
    EXPECT_EQ(kept[0].time, 2u);
    EXPECT_EQ(kept[1].time, 3u);
    EXPECT_EQ(kept.back().time, 8u);
    // This is the begin of the long-named zone, recorded with line -5: a negative line is written
    // as 0.
    EXPECT_EQ(kept[kept.size() - 2].line, 0u);
}

// A profiler with "LOGGING:" on a scratch folder; the capture file is read back from there.
class ProfilerTest : public testing::Test
{
protected:
    // The order counts: the timer frequency is set before a profiler exists, and gProfiler is
    // assigned after construction because the constructor resets that global to null.
    void SetUp() override
    {
        cTimer::InitFrequency();
        mProfiler = std::make_unique<cProfiler>();
        gProfiler = mProfiler.get();
    }
    // The global goes first, so that no scope can reach a profiler being destroyed. The callback
    // is static and would otherwise carry over into the next test, together with a context pointer
    // that may be dead by then.
    void TearDown() override
    {
        gProfiler = nullptr;
        mProfiler.reset();
        cProfiler::SetMetaDataCallback(nullptr, nullptr);
    }
    // Parses the file as it is at the moment of the call. While a capture is still running, that
    // is at best the result of an earlier one.
    ParsedCapture ReadCapture() const
    {
        const std::string file = mLog.Dir().Read("quorlan.prf");
        return Parse(std::vector<uint8_t>(file.begin(), file.end()));
    }
    std::string Name(const ParsedCapture& capture, const ParsedEvent& event) const
    {
        return capture.names.at(event.name);
    }

    // Declared before mProfiler and so destroyed after it: the profiler's destructor can still
    // write a capture into this folder.
    MainLogCapture mLog;
    std::unique_ptr<cProfiler> mProfiler;
};

TEST_F(ProfilerTest, CaptureRecordsNestedZonesPerThread)
{
    uint32_t workerId = 0;
    mProfiler->ToggleCapture();
    {
        // Scopes close in reverse order of declaration, which gives the expected sequence of
        // outer, inner, inner, outer.
        cProfileScope outer("outer", "C:\\work\\game\\main.cpp", 10);
        cProfileScope inner("inner", "source/io/stream.cpp", 20);
    }
    std::thread worker(
        [&]
        {
            // The id has to be taken on the worker itself. The main thread reads it after the
            // join, so the two accesses do not race.
            workerId = zarn::GetOsThreadId();
            cProfileScope zone("Worker", "C:\\src\\worker.cpp", 30);
        });
    // The worker has ended before the capture is written, yet its events must still be in the file
    // as the second thread.
    worker.join();
    // An end with no zone open on this thread records nothing.
    mProfiler->EndZone();
    mProfiler->ToggleCapture();

    const ParsedCapture capture = ReadCapture();
    ASSERT_TRUE(capture.ok);
    EXPECT_TRUE(capture.pairs.empty());
    EXPECT_EQ(capture.names, (std::vector<std::string>{"Worker", "inner", "outer"}));
    // Only backslashes separate: a forward-slash path is kept whole.
    EXPECT_EQ(capture.files, (std::vector<std::string>{"main.cpp", "source/io/stream.cpp", "worker.cpp"}));
    ASSERT_EQ(capture.threads.size(), 2u);

    const std::vector<ParsedEvent>& main = capture.threads[0];
    ASSERT_EQ(main.size(), 4u);
    const char* order[][2] = {{"B", "outer"}, {"B", "inner"}, {"E", "inner"}, {"E", "outer"}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(main[i].type, order[i][0][0]) << i;
        EXPECT_EQ(Name(capture, main[i]), order[i][1]) << i;
        EXPECT_EQ(main[i].threadKey, zarn::HashThreadId(zarn::GetOsThreadId()));
        // Equal times are accepted, since the clock need not advance between two neighbouring
        // events.
        if (i > 0)
        {
            EXPECT_GE(main[i].time, main[i - 1].time);
        }
    }
    EXPECT_EQ(main[0].line, 10);
    EXPECT_EQ(capture.files[main[0].file], "main.cpp");
    EXPECT_EQ(main[1].line, 20);

    const std::vector<ParsedEvent>& other = capture.threads[1];
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(Name(capture, other[0]), "Worker");
    EXPECT_EQ(other[0].threadKey, zarn::HashThreadId(workerId));
    EXPECT_EQ(capture.files[other[0].file], "worker.cpp");
}

// EndZone takes no name, so the end event must use the text as it was at BeginZone. Overwriting
// the buffer while the zone is open would show up in the end events if only the address were kept.
TEST_F(ProfilerTest, NamesFormattedIntoOneBufferKeepTheirOwnText)
{
    // Script zones format their names into one reused buffer: the same address, a different text.
    char buffer[128];
    mProfiler->ToggleCapture();
    for (const char* script : {"lua: spawn", "lua: update", "lua: spawn"})
    {
        std::snprintf(buffer, sizeof(buffer), "%s", script);
        mProfiler->BeginZone(buffer, "sim.cpp", 1);
        std::snprintf(buffer, sizeof(buffer), "overwritten while open");
        mProfiler->EndZone();
    }
    mProfiler->ToggleCapture();

    const ParsedCapture capture = ReadCapture();
    ASSERT_TRUE(capture.ok);
    // The first and third zones had the same text, so three zones need two table entries.
    EXPECT_EQ(capture.names, (std::vector<std::string>{"lua: spawn", "lua: update"}));
    ASSERT_EQ(capture.threads.size(), 1u);
    std::vector<std::string> order;
    for (const ParsedEvent& e : capture.threads[0])
        order.push_back(std::string(1, e.type) + " " + Name(capture, e));
    EXPECT_EQ(order, (std::vector<std::string>{"B lua: spawn", "E lua: spawn", "B lua: update", "E lua: update",
                                               "B lua: spawn", "E lua: spawn"}));
}

TEST_F(ProfilerTest, ToggleWritesThenStartsAFreshCapture)
{
    mProfiler->ToggleCapture();
    {
        ZARN_PROFILE_SCOPE("first");
    }
    mProfiler->ToggleCapture();
    ASSERT_EQ(ReadCapture().names, (std::vector<std::string>{"first"}));

    // Zones outside a capture are not recorded.
    {
        ZARN_PROFILE_SCOPE("between");
    }
    mProfiler->ToggleCapture();
    EXPECT_TRUE(mProfiler->IsCapturing());
    EXPECT_EQ(mProfiler->GetCaptureSequence(), 0u);
    {
        ZARN_PROFILE_SCOPE("second");
    }
    mProfiler->ToggleCapture();
    const ParsedCapture capture = ReadCapture();
    ASSERT_TRUE(capture.ok);
    EXPECT_EQ(capture.names, (std::vector<std::string>{"second"}));
    ASSERT_EQ(capture.threads.size(), 1u);
    // One begin and one end: nothing of the first capture is carried into the second.
    EXPECT_EQ(capture.threads[0].size(), 2u);
}

std::string sStartIndex = "0.00";

TEST_F(ProfilerTest, MetadataProviderPairsLeadTheCapture)
{
    // A static, because a lambda that captures nothing can still use it. It is reset so that
    // repeating the test in one process starts again from 0.
    static int calls = 0;
    calls = 0;
    cProfiler::SetMetaDataCallback(
        [](void* context) -> std::vector<std::string>
        {
            ++calls;
            // Zones the provider opens while the capture is being written are not recorded.
            ZARN_PROFILE_SCOPE("inside provider");
            // The third string has no value to go with it and is left out, so one pair reaches the
            // file.
            return {"Profiler_StartIndex", *static_cast<std::string*>(context), "dangling key"};
        },
        &sStartIndex);
    mProfiler->ToggleCapture();
    mProfiler->ToggleCapture();
    EXPECT_EQ(calls, 1);
    const ParsedCapture capture = ReadCapture();
    ASSERT_TRUE(capture.ok);
    EXPECT_EQ(capture.pairs, (std::vector<std::string>{"Profiler_StartIndex", "0.00"}));
    EXPECT_TRUE(capture.names.empty());
    EXPECT_TRUE(capture.threads.empty());
}

// The provider reaches the scripts ("GetProfilerMetaData"), which may toggle the capture themselves while it
// is being written: the toggle is ignored instead of locking the thread against itself.
TEST_F(ProfilerTest, AToggleFromTheMetadataProviderIsIgnored)
{
    static int calls = 0;
    calls = 0;
    cProfiler::SetMetaDataCallback(
        [](void* context) -> std::vector<std::string>
        {
            ++calls;
            static_cast<cProfiler*>(context)->ToggleCapture();
            return {"key", "value"};
        },
        mProfiler.get());
    // A deadlock would hang this thread before it could fail an expectation. The watchdog waits up
    // to 200 times 50 ms, about 10 seconds, and then aborts the process.
    std::atomic<bool> finished{false};
    std::thread watchdog(
        [&finished]
        {
            for (int i = 0; i < 200 && !finished; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!finished)
            {
                std::fprintf(stderr, "the profiler toggle deadlocked\n");
                std::abort();
            }
        });
    mProfiler->ToggleCapture();
    mProfiler->ToggleCapture();
    // Must be set before the join, or the watchdog would use up its whole wait and abort.
    finished = true;
    watchdog.join();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(mProfiler->IsCapturing());
    EXPECT_TRUE(mLog.Contains("Profiler capture toggled while it is being written; ignored"));
    const ParsedCapture capture = ReadCapture();
    ASSERT_TRUE(capture.ok);
    EXPECT_EQ(capture.pairs, (std::vector<std::string>{"key", "value"}));
    // Toggling works again afterwards.
    mProfiler->ToggleCapture();
    EXPECT_TRUE(mProfiler->IsCapturing());
    // Without a provider the last toggle writes its capture with no nested toggle, and the call
    // count plays no further part.
    cProfiler::SetMetaDataCallback(nullptr, nullptr);
    mProfiler->ToggleCapture();
    EXPECT_FALSE(mProfiler->IsCapturing());
}

// Levels deeper than kZoneStackSize leave no event, but their ends must still be matched up, or
// they would close the recorded zones too early.
TEST_F(ProfilerTest, ZonesNestedBeyondTheStackStayPairedAndInBounds)
{
    mProfiler->ToggleCapture();
    const char* names[20];
    std::vector<std::string> storage;
    for (int i = 0; i < 20; ++i)
        storage.push_back("level" + std::to_string(100 + i));
    // The pointers are taken in a second loop, once storage has stopped growing: a reallocation
    // during push_back could move the strings and leave earlier pointers dangling.
    for (int i = 0; i < 20; ++i)
        names[i] = storage[size_t(i)].c_str();
    // The second round starts from zero depth only if the first one counted its unrecorded levels
    // back down as well.
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 20; ++i)
            mProfiler->BeginZone(names[i], "deep.cpp", i);
        for (int i = 19; i >= 0; --i)
            mProfiler->EndZone();
    }
    mProfiler->ToggleCapture();

    const ParsedCapture capture = ReadCapture();
    ASSERT_TRUE(capture.ok);
    ASSERT_EQ(capture.threads.size(), 1u);
    const std::vector<ParsedEvent>& events = capture.threads[0];
    ASSERT_EQ(events.size(), 2u * 2u * cProfiler::kZoneStackSize);
    for (size_t i = 0; i < cProfiler::kZoneStackSize; ++i)
    {
        EXPECT_EQ(events[i].type, 'B');
        EXPECT_EQ(Name(capture, events[i]), storage[i]);
        // A round is a mirror image: begin i belongs to end 2 * size - 1 - i. With a stack of 4,
        // begin 1 would pair with event 6.
        EXPECT_EQ(events[2 * cProfiler::kZoneStackSize - 1 - i].type, 'E');
        EXPECT_EQ(Name(capture, events[2 * cProfiler::kZoneStackSize - 1 - i]), storage[i]);
    }
}

TEST_F(ProfilerTest, WritingWhileAnotherThreadRecordsReadsConsistentLists)
{
    std::atomic<bool> stop{false};
    std::thread busy(
        [&]
        {
            for (int i = 0; i < 2000000 && !stop; ++i)
            {
                cProfileScope outer("busy", "busy.cpp", 1);
                cProfileScope inner("busy inner", "busy.cpp", 2);
            }
        });
    // The toggles fall at arbitrary points of the busy loop, so nothing is asked about pairing or
    // the number of events, just that lengths, indexes and names hold together.
    for (int round = 0; round < 40; ++round)
    {
        mProfiler->ToggleCapture();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mProfiler->ToggleCapture();
        const ParsedCapture capture = ReadCapture();
        ASSERT_TRUE(capture.ok) << round;
        for (const auto& events : capture.threads)
            for (const ParsedEvent& e : events)
                ASSERT_TRUE(Name(capture, e) == "busy" || Name(capture, e) == "busy inner");
    }
    // Ends the loop early; without it the join would wait for the rest of the two million rounds.
    stop = true;
    busy.join();
}

TEST_F(ProfilerTest, DestroyingWhileCapturingWritesTheCapture)
{
    mProfiler->ToggleCapture();
    {
        ZARN_PROFILE_SCOPE("last words");
    }
    // The global is cleared by hand before the reset, in the same order as TearDown uses.
    gProfiler = nullptr;
    mProfiler.reset();
    EXPECT_EQ(ReadCapture().names, (std::vector<std::string>{"last words"}));
}

TEST(Profiler, ConstructionClearsTheGlobalAndScopesWithoutOneDoNothing)
{
    cTimer::InitFrequency();
    auto first = std::make_unique<cProfiler>();
    gProfiler = first.get();
    // The first profiler is still alive and installed here. Building another one empties the
    // global without putting the new one in its place, so the scope below finds no profiler.
    auto second = std::make_unique<cProfiler>();
    EXPECT_EQ(gProfiler.load(), nullptr);
    {
        ZARN_PROFILE_SCOPE("nobody listens");
    }
    // The measured cost depends on the machine, so the test asks no more than that it is not
    // negative.
    EXPECT_GE(second->GetCalibration(), 0.0f);
    EXPECT_GE(second->Calibrate(), 0.0f);
}

TEST(Profiler, UnwritableCaptureIsReported)
{
    MainLogCapture log;
    // A folder where the capture file should go.
    std::filesystem::create_directories(log.Dir().Path() / "quorlan.prf" / "inside");
    cTimer::InitFrequency();
    // Declared after log, so it is destroyed while the capture of the log still exists. The zones
    // are called on the object directly and need no gProfiler.
    cProfiler profiler;
    profiler.ToggleCapture();
    profiler.BeginZone("zone", "z.cpp", 1);
    profiler.EndZone();
    profiler.ToggleCapture();
    // A failed write still ends the capture.
    EXPECT_FALSE(profiler.IsCapturing());
    EXPECT_TRUE(log.Contains("BufferedWriter: failed to open LOGGING:quorlan.prf"))
        << testing::PrintToString(log.Lines());
}

} // namespace
