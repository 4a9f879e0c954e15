/*
 * Exercises the bookkeeping of ResourceManager: names, handles, reference counts, hooks, hot
 * reload and the report of resources left over at the end. A test manager notes its loads, reloads
 * and hooks in vectors, and its resources count their own destruction in an int owned by the test,
 * so a test can compare the whole trace with what it expects. The last tests use FileManager and
 * SoundProjectManagerT through the same Load, GetResource and Release calls. The log capture and
 * the counter are set up before the manager, because destroying a manager can still log lines and
 * destroy resources.
 */
#include "logged_lines.h"
#include "main_log_capture.h"
#include "systemlib/file_manager.h"
#include "systemlib/memory_accounting.h"
#include "systemlib/resource_manager.h"
#include "systemlib/sound_project_manager.h"
#include "util/string_hash.h"
#include "zarn_sys/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using systemlibtest::CountLogged;
using systemlibtest::Logged;
using systemlibtest::LoggedLines;
using systemlibtest::LoggedLinesWithoutLoadTimes;
using systemlibtest::LoggedText;
using systemlibtest::MainLogCapture;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Adds one to an outside counter on destruction, so that a test can see it after the object is
// gone. A null pointer turns the counting off.
struct Thing
{
    explicit Thing(int* destroyedCount) : destroyed(destroyedCount) {}
    ~Thing()
    {
        if (destroyed != nullptr)
            ++*destroyed;
    }
    int* destroyed;
    int reloads = 0;
};

// A manager over a set of known names; DoLoad fails for any other.
class ThingManager : public ResourceManager<Thing>
{
public:
    // Compared with exact case, although the manager's own lookup ignores case: a name must be
    // listed here as it is spelled in the Load that reaches DoLoad.
    std::set<std::string> known;
    std::vector<std::string> loaded;
    std::vector<std::pair<bool, bool>> loadFlags; // (flag, reportErrors) as DoLoad saw them
    std::vector<std::string> reloaded;
    std::vector<std::string> hooks;
    // Outlives the manager: its resources are destroyed after the derived part is gone.
    explicit ThingManager(int* destroyedCount) : counter(destroyedCount) {}
    int* counter;
    // When set, loading this name first loads the other one from inside DoLoad.
    std::map<std::string, std::string> nested;

    // The checked at() throws for a handle outside the table, and a negative handle becomes a huge
    // index and throws as well.
    int32_t RefCount(ResourceHandle handle) { return mResources.at(static_cast<size_t>(handle)).mRefCount; }
    const std::string& NameOf(ResourceHandle handle) { return mResources.at(static_cast<size_t>(handle)).mName; }
    // The caller hands the object on to the manager, which destroys it at the last release, or at
    // once if AddByName already knows the name.
    Thing* Make() { return new Thing(counter); }
    // Goes straight to DoUnload, past the reference count test that Release makes first.
    void UnloadDirectly(ResourceHandle handle) { DoUnload(handle); }

protected:
    // The call is noted before the outcome is known, so failed attempts appear in loaded and
    // loadFlags too.
    Thing* DoLoad(const char* name, bool flag, bool reportErrors) override
    {
        loaded.push_back(name);
        loadFlags.emplace_back(flag, reportErrors);
        // The inner load runs to its end before the outer name has a record. A chain in nested
        // must therefore not lead back to its start, as it would recurse without end.
        auto inner = nested.find(name);
        if (inner != nested.end())
            hooks.push_back("nested:" + std::to_string(Load(inner->second.c_str(), true, false)));
        return known.count(name) ? Make() : nullptr;
    }
    // Keeps the same object and counts on it, so the handle and the resource pointer stay valid
    // across a reload.
    void DoReload(Record& record) override
    {
        reloaded.push_back(record.mName);
        ++record.mResource->reloads;
    }
    void OnResourceAdded(Thing*) override { hooks.push_back("added"); }
    void OnResourceLoaded(Thing*) override { hooks.push_back("loaded"); }
    void OnResourceReleased(Thing*) override { hooks.push_back("released"); }
    void OnHotReloadBegin() override { hooks.push_back("reload-begin"); }
    void OnHotReloadEnd() override { hooks.push_back("reload-end"); }
};

// Members are destroyed in reverse order, so the manager goes first and can still log and count
// into the two members above it.
class ResourceManagerTest : public testing::Test
{
protected:
    int destroyed = 0;
    MainLogCapture log;
    ThingManager manager{&destroyed};
};

TEST_F(ResourceManagerTest, LoadingANameTwiceSharesOneRecordUntilTheLastRelease)
{
    manager.known = {"a.txt"};
    const ResourceHandle first = manager.Load("a.txt", true, false);
    const ResourceHandle second = manager.Load("a.txt", true, false);
    ASSERT_NE(first, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(first, second);
    EXPECT_EQ(manager.RefCount(first), 2);
    // The second Load found the record by name: it added a reference and called neither DoLoad nor
    // the loaded hook.
    EXPECT_THAT(manager.loaded, ElementsAre("a.txt"));
    EXPECT_THAT(manager.hooks, ElementsAre("loaded"));

    manager.Release(first);
    EXPECT_NE(manager.GetResource(first), nullptr);
    EXPECT_EQ(destroyed, 0);
    // The count goes from 1 to 0. That destroys the resource, runs the released hook and makes the
    // name unknown again.
    manager.Release(first);
    EXPECT_EQ(manager.GetResource(first), nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_THAT(manager.hooks, ElementsAre("loaded", "released"));
    EXPECT_EQ(manager.FindHandle("a.txt"), INVALID_RESOURCE_HANDLE);
}

// The first flag of Load arrives as the last argument of DoLoad, the one for error reports, and
// the second flag arrives in the middle. Load("a", true, false) is seen as (false, true); the last
// case looks the same either way.
TEST_F(ResourceManagerTest, LoadHandsItsTwoFlagsToDoLoadInSwappedOrder)
{
    manager.known = {"a", "b", "c"};
    manager.Load("a", true, false);
    manager.Load("b", false, true);
    manager.Load("c", true, true);
    EXPECT_THAT(manager.loadFlags, ElementsAre(std::pair(false, true), std::pair(true, false), std::pair(true, true)));
}

TEST_F(ResourceManagerTest, FreedHandlesAreReusedLastFreedFirst)
{
    std::vector<ResourceHandle> handles;
    for (int i = 0; i < 6; ++i)
    {
        const std::string name = "r" + std::to_string(i);
        manager.known.insert(name);
        handles.push_back(manager.Load(name.c_str(), true, false));
    }
    EXPECT_THAT(handles, ElementsAre(0, 1, 2, 3, 4, 5));

    // The free handles work as a stack: 3 goes on, then 5, so the next loads take 5, then 3. With
    // the stack empty, the third load extends the table with 6.
    manager.Release(3);
    manager.Release(5);
    manager.known.insert({"n1", "n2", "n3"});
    EXPECT_EQ(manager.Load("n1", true, false), 5);
    EXPECT_EQ(manager.Load("n2", true, false), 3);
    EXPECT_EQ(manager.Load("n3", true, false), 6);
}

TEST_F(ResourceManagerTest, NamesDifferingOnlyInCaseShareTheRecordOfTheFirstLoad)
{
    manager.known = {"Data/Hero.TEX"};
    const ResourceHandle first = manager.Load("Data/Hero.TEX", true, false);
    EXPECT_EQ(manager.Load("data/hero.tex", true, false), first);
    EXPECT_EQ(manager.FindHandle("DATA/HERO.TEX"), first);
    EXPECT_EQ(manager.RefCount(first), 2);
    // The record keeps the spelling of the first load, and later spellings only find it.
    EXPECT_EQ(manager.NameOf(first), "Data/Hero.TEX");
    EXPECT_THAT(manager.loaded, ElementsAre("Data/Hero.TEX"));
}

TEST_F(ResourceManagerTest, NamesThatShareAHashAreToldApartByTheirText)
{
    // Two different names with one hash: each must get its own record.
    ASSERT_EQ(HashString("ac0pq.tex"), HashString("qan0a.tex"));
    manager.known = {"ac0pq.tex", "qan0a.tex"};
    const ResourceHandle a = manager.Load("ac0pq.tex", true, false);
    const ResourceHandle b = manager.Load("qan0a.tex", true, false);
    EXPECT_NE(a, b);
    EXPECT_THAT(manager.loaded, ElementsAre("ac0pq.tex", "qan0a.tex"));
    // Hash and upper case together: the lookup has to pass over the other name with the same hash
    // and still ignore case when it compares the text.
    EXPECT_EQ(manager.Load("QAN0A.tex", true, false), b);

    // Releasing one leaves the other's entry in place.
    manager.Release(a);
    EXPECT_EQ(manager.FindHandle("ac0pq.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(manager.FindHandle("qan0a.tex"), b);
}

// InsertNamed gives the record a name but does not enter it in the lookup. Its release must
// therefore not remove the entry that belongs to the loaded record, or the next Load would create
// a second one.
TEST_F(ResourceManagerTest, ReleasingAnUnnamedRecordKeepsTheNamedEntryOfTheSameName)
{
    manager.known = {"shared.txt"};
    const ResourceHandle named = manager.Load("shared.txt", true, false);
    const ResourceHandle unnamed = manager.InsertNamed(manager.Make(), "shared.txt");
    ASSERT_NE(unnamed, named);
    EXPECT_EQ(manager.FindHandle("shared.txt"), named);

    manager.Release(unnamed);
    EXPECT_EQ(manager.GetResource(unnamed), nullptr);
    EXPECT_EQ(manager.FindHandle("shared.txt"), named);
    EXPECT_EQ(manager.Load("shared.txt", true, false), named);
    EXPECT_EQ(manager.RefCount(named), 2);
    EXPECT_THAT(manager.loaded, ElementsAre("shared.txt"));
}

TEST_F(ResourceManagerTest, AddByNameAdoptsANewNameAndSharesAKnownOne)
{
    const ResourceHandle first = manager.AddByName(manager.Make(), "made");
    ASSERT_NE(first, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(manager.AddByName(manager.Make(), "made"), first);
    EXPECT_EQ(destroyed, 1) << "the duplicate object is destroyed, not stored";
    // With a known name no object is needed: the call just adds a reference, the third one. With
    // an unknown name and no object there is nothing to store, so the handle is invalid.
    EXPECT_EQ(manager.AddByName(nullptr, "MADE"), first);
    EXPECT_EQ(manager.RefCount(first), 3);
    EXPECT_EQ(manager.AddByName(nullptr, "unknown"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(manager.InsertNamed(nullptr, "unknown"), INVALID_RESOURCE_HANDLE);
    EXPECT_THAT(manager.hooks, ElementsAre("added"));
    // The log shows the name as the caller spelled it, not as the record stores it, hence MADE in
    // the second line.
    EXPECT_THAT(LoggedLines(), ElementsAre("Incremented UNKNOWN resource refcount : made is now 2",
                                           "Incremented UNKNOWN resource refcount : MADE is now 3"));
}

TEST_F(ResourceManagerTest, AFailedLoadStoresNothingReportsOnRequestAndIsTriedAgain)
{
    // The two calls differ in the first flag, which asks for the error message, so one line is
    // logged for two attempts.
    EXPECT_EQ(manager.Load("missing.txt", true, false), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(manager.Load("missing.txt", false, false), INVALID_RESOURCE_HANDLE);
    EXPECT_THAT(manager.loaded, ElementsAre("missing.txt", "missing.txt"));
    EXPECT_THAT(LoggedLines(),
                ElementsAre("Error loading UNKNOWN resource missing.txt. Is the filename case correct?"));

    manager.known = {"missing.txt"};
    const ResourceHandle handle = manager.Load("missing.txt", true, false);
    // Handle 0 shows that the failed attempts used up no record.
    EXPECT_EQ(handle, 0);
    // The load time differs from run to run, so only the text around it is compared.
    EXPECT_THAT(LoggedLines().back(), StartsWith("UNKNOWN Resource missing.txt loaded in "));
    EXPECT_THAT(LoggedLines().back(), testing::EndsWith("ms"));
}

TEST_F(ResourceManagerTest, StrayHandlesFindNothingAndAreNotReleasedTwice)
{
    manager.known = {"a"};
    const ResourceHandle handle = manager.Load("a", true, false);
    EXPECT_EQ(manager.GetResource(INVALID_RESOURCE_HANDLE), nullptr);
    EXPECT_EQ(manager.GetResource(7), nullptr);
    EXPECT_EQ(manager.GetResource(-5), nullptr);
    // Logs nothing: the two lines expected below come from the second release of the handle and
    // from handle 42.
    manager.Release(INVALID_RESOURCE_HANDLE);

    manager.Release(handle);
    // The record still exists in the table but has no references left, so the release is refused
    // before it can reach the free list or the counter.
    manager.Release(handle);
    manager.Release(42);
    EXPECT_EQ(destroyed, 1);
    const std::vector<std::string> lines = LoggedLinesWithoutLoadTimes();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith("Assert failure 'rec.mRefCount > 0 && rec.mResource != NULL' at "));
    EXPECT_THAT(lines[1], StartsWith("Assert failure 'handle < mResources.size()' at "));
    // The freed handle went onto the free list once: two new records take it and then a fresh one.
    manager.known.insert({"b", "c"});
    EXPECT_EQ(manager.Load("b", true, false), handle);
    EXPECT_EQ(manager.Load("c", true, false), handle + 1);
}

// Here the check in Release is bypassed, so DoUnload itself has to notice that the handle is
// already free. Adding it again would give two later loads the same handle.
TEST_F(ResourceManagerTest, UnloadingAFreeHandleAgainIsReportedAndDestroysNothing)
{
    manager.known = {"a"};
    const ResourceHandle handle = manager.Load("a", true, false);
    manager.Release(handle);
    manager.UnloadDirectly(handle);
    EXPECT_EQ(destroyed, 1);
    const std::vector<std::string> lines = LoggedLinesWithoutLoadTimes();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(
        lines[0],
        StartsWith("Assert failure 'std::find( mFreeList.begin(), mFreeList.end(), handle ) == mFreeList.end()' at "));
    manager.known.insert({"b", "c"});
    EXPECT_EQ(manager.Load("b", true, false), handle);
    EXPECT_EQ(manager.Load("c", true, false), handle + 1) << "the handle was on the free list once";
}

TEST_F(ResourceManagerTest, HooksAndLoadsMayComeBackIntoTheSameManager)
{
    manager.known = {"outer", "inner"};
    manager.nested["outer"] = "inner";
    const ResourceHandle outer = manager.Load("outer", true, false);
    // The inner load finishes first and takes handle 0; the outer one gets its record after DoLoad
    // returns and so has handle 1. The hooks follow the same order, the inner "loaded" coming
    // before the note of its handle.
    EXPECT_EQ(manager.FindHandle("inner"), 0);
    EXPECT_EQ(outer, 1);
    EXPECT_THAT(manager.hooks, ElementsAre("loaded", "nested:0", "loaded"));
}

// A buffer made and released every frame under one long name reuses its record, name and all: the only
// allocation left is the resource's own, and the record still reads the name it was last given.
TEST(ResourceManagerOrphans, ARecordReusedUnderANameAllocatesNoneForIt)
{
    MainLogCapture log;
    int destroyed = 0;
    {
        ThingManager manager(&destroyed);
        const char* longName = "a per-frame buffer with a long name";
        // This first round pays for the record and its name, so the count taken below starts with
        // both in place.
        const ResourceHandle first = manager.InsertNamed(manager.Make(), longName);
        manager.Release(first);
        // The test manager's own note of its hooks grows otherwise.
        manager.hooks.reserve(64);
        const int64_t before = GetAllocationCount();
        for (int frame = 0; frame < 10; ++frame)
        {
            const ResourceHandle again = manager.InsertNamed(manager.Make(), longName);
            EXPECT_EQ(again, first);
            manager.Release(again);
        }
        EXPECT_EQ(GetAllocationCount() - before, 10) << "one a frame: the resource";
        // A shorter name, then a longer one, in the same record.
        manager.Release(manager.InsertNamed(manager.Make(), "short"));
        // Left unreleased on purpose: the orphan line written by the destructor shows which name
        // the reused record holds.
        manager.InsertNamed(manager.Make(), "a longer name than the record ever held before this one");
    }
    // One from the first round, ten from the loop, one short and the one still held when the
    // manager goes.
    EXPECT_EQ(destroyed, 13);
    EXPECT_THAT(LoggedLinesWithoutLoadTimes(), ElementsAre("Orphaned unnamed resource. This resource must have used Add( resource ) to "
                                        "insert itself into the manager. a longer name than the record ever held "
                                        "before this one"));
}

TEST(ResourceManagerOrphans, DestructionReportsNamedThenUnnamedResourcesAndDestroysThem)
{
    MainLogCapture log;
    // The inner block ends the manager's life while the log and the counter remain to be looked
    // at.
    int destroyed = 0;
    {
        ThingManager manager(&destroyed);
        manager.known = {"b.txt", "a.txt"};
        manager.Load("b.txt", true, false);
        manager.Load("a.txt", true, false);
        // A second reference to the same record, which the report shows as "a.txt - 2".
        manager.Load("a.txt", true, false);
        manager.InsertNamed(manager.Make(), "scratch buffer");
        // The named pair is listed by ascending hash.
        ASSERT_LT(HashString("a.txt"), HashString("b.txt"));
    }
    // Three objects for four calls, since a.txt was loaded once and shared.
    EXPECT_EQ(destroyed, 3);
    EXPECT_THAT(LoggedLinesWithoutLoadTimes(),
                ElementsAre(" Manager - ORPHANED UNKNOWN RESOURCES:", "a.txt - 2", "b.txt - 1",
                            "Orphaned unnamed resource. This resource must have used Add( resource ) to "
                            "insert itself into the manager. scratch buffer"));
}

// Hot reload compares the file time of each record's name, a disk path (or the package it lies in).
class HotReloadTest : public ResourceManagerTest
{
protected:
    // Sets the access and modification times to a given second, so that a change can be staged
    // without waiting for the clock. Call it through ASSERT-style checks in mind: a failure is
    // reported with the path.
    void SetTime(const std::string& path, time_t seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    zarntest::TempDir dir;
};

TEST_F(HotReloadTest, OnlyChangedFilesReloadUnlessForced)
{
    const std::string plain = dir.Write("plain.txt", "x");
    const std::string other = dir.Write("other.txt", "y");
    // Not a real archive: the test manager does not open it, and hot reload looks at nothing but
    // its file time.
    const std::string package = dir.Write("pack.zip", "not read here");
    // This path runs through a regular file and has no file time of its own, so the time of
    // pack.zip stands for it.
    const std::string inPackage = package + "/inside.txt";
    for (const std::string& path : {plain, other, package})
        SetTime(path, 1000000);
    manager.known = {plain, other, inPackage};
    for (const std::string& name : {plain, other, inPackage})
        manager.Load(name.c_str(), true, false);

    // The times were noted when the files were loaded, so a first pass without changes reloads
    // nothing.
    manager.HotReload(false);
    EXPECT_TRUE(manager.reloaded.empty());

    SetTime(plain, 2000000);
    SetTime(package, 2000000);
    manager.hooks.clear();
    manager.HotReload(false);
    // Touching the package counts as a change of the file inside it, while other.txt kept its time
    // and is left alone. The order of the reloads is not part of the test.
    EXPECT_THAT(manager.reloaded, testing::UnorderedElementsAre(plain, inPackage));
    EXPECT_THAT(manager.hooks, ElementsAre("reload-begin", "reload-end"));

    // The new times were stored: nothing is reloaded again until something changes.
    manager.reloaded.clear();
    manager.HotReload(false);
    EXPECT_TRUE(manager.reloaded.empty());

    // Forcing ignores the times, so the unchanged files are reloaded too.
    manager.HotReload(true);
    EXPECT_EQ(manager.reloaded.size(), 3u);
    EXPECT_EQ(manager.FindHandle(plain.c_str()), 0) << "handles and names stay as they were";
}

TEST(FileManagerTest, LoadsWholeFilesWithATerminatingZero)
{
    MainLogCapture log;
    zarntest::TempDir data;
    // The length is given because the text holds a zero byte: 8 characters, the zero and 4 more
    // make 13. Without it the string would end at the zero.
    data.Write("maps/layer.xml", std::string("<atlas/>\0tail", 13));
    data.Write("empty.txt", "");
    ASSERT_GT(zarn::MountDirectory(data.Str().c_str(), "DATA", false), 0);

    FileManager files;
    const ResourceHandle handle = files.Load("DATA:maps/layer.xml", true, false);
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    const FileBuffer* buffer = files.GetResource(handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer->mData.get(), buffer->mSize), std::string("<atlas/>\0tail", 13));
    // The terminator lies one past mSize and is not counted in it, so text can be read as a C
    // string while binary data keeps its true size.
    EXPECT_EQ(buffer->mData[buffer->mSize], '\0');
    EXPECT_EQ(files.FindHandle("DATA:MAPS/LAYER.XML"), handle);

    // An empty file is a successful load with size 0, and its data still points to a readable
    // terminator.
    const FileBuffer* empty = files.GetResource(files.Load("DATA:empty.txt", true, false));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->mSize, 0u);
    EXPECT_STREQ(empty->mData.get(), "");

    EXPECT_EQ(files.Load("DATA:absent.xml", true, false), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("Error loading UNKNOWN resource DATA:absent.xml. Is the filename case correct?"));
    files.Release(handle);
    // Handle 1 belongs to empty.txt, the second file loaded, whose handle was not kept above.
    files.Release(1);
}

struct FakeBank
{
    std::string path;
};

// Takes the place of the sound system as template argument and notes its calls in order. Unloading
// does not free a bank: owned keeps it until the end, so its path can still be read.
struct FakeSoundSystem
{
    std::set<std::string> banks;
    std::vector<std::string> events;
    std::vector<std::unique_ptr<FakeBank>> owned;

    FakeBank* LoadBank(const char* path)
    {
        events.push_back(std::string("load ") + path);
        if (!banks.count(path))
            return nullptr;
        owned.push_back(std::make_unique<FakeBank>(FakeBank{path}));
        return owned.back().get();
    }
    // Null is accepted and noted, because the manager gives back the empty bank of a failed load
    // as well.
    void UnloadBank(FakeBank* bank) { events.push_back("unload " + (bank ? bank->path : std::string("null"))); }
};

TEST(SoundProjectManagerTest, BanksLoadOncePerNameAndAreGivenBackAtTheLastRelease)
{
    FakeSoundSystem sound;
    sound.banks = {"sound/music.bank"};
    // The manager works on a pointer to sound, which is declared first and so outlives it.
    SoundProjectManagerT<FakeSoundSystem> projects(&sound);

    const ResourceHandle music = projects.Load("sound/music.bank", true, false);
    EXPECT_EQ(projects.Load("sound/music.bank", true, false), music);
    ASSERT_NE(projects.GetResource(music), nullptr);
    EXPECT_EQ(projects.GetResource(music)->mBank->path, "sound/music.bank");

    // A bank that does not load still gets a record: callers never see the failure.
    const ResourceHandle missing = projects.Load("sound/missing.bank", true, false);
    ASSERT_NE(missing, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(projects.GetResource(missing)->mBank, nullptr);

    projects.Release(music);
    projects.Release(music);
    projects.Release(missing);
    // One load for two requests of music.bank, and its unload comes with the second release, not
    // the first.
    EXPECT_THAT(sound.events, ElementsAre("load sound/music.bank", "load sound/missing.bank", "unload sound/music.bank",
                                          "unload null"));
}

// A null sound system is treated like a bank that does not load: the record exists and can be
// released, but holds no bank.
TEST(SoundProjectManagerTest, WithoutASoundSystemRecordsHoldNoBank)
{
    SoundProjectManagerT<FakeSoundSystem> projects(nullptr);
    const ResourceHandle handle = projects.Load("sound/music.bank", true, false);
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(projects.GetResource(handle)->mBank, nullptr);
    projects.Release(handle);
    EXPECT_EQ(projects.GetResource(handle), nullptr);
}

} // namespace
