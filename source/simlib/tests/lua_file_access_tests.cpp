// The io library of a host state, on files of the mounted data folder.

#include "lua_test_support.h"

#include "simlib/lua_path_check.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

using luatest::FirstLine;
using luatest::HostStateTest;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// Runs short Lua scripts in a host state and compares their results, as one text joined by '|',
// with the expected behaviour of file access under the mounted folder. The path table is used
// twice, once against the rule itself and once through Lua functions that open a file by name.
// Later tests write or read the same files through mData, so each side checks the other. A raised
// error comes back from Run as text beginning with 'error:', which keeps it apart from a returned
// nil and message.
struct PathCase
{
    const char* path;
    bool allowed;
};

// A path may climb one level above the start but not two: 'a/../../mods/x.lua' passes through
// depths 1, 0 and -1 and is allowed, while '../mods/../../notes.txt' goes -1, 0, -1, -2 and is
// refused. Backslashes separate like slashes; a leading separator or a colon, even after a folder
// name, is refused.
const PathCase kPaths[] = {
    {"notes.txt", true},
    {"sub/notes.txt", true},
    {"./notes.txt", true},
    {"sub/../notes.txt", true},
    {".hidden/notes.txt", true},
    {"..", true},
    {"../mods/somemod/modmain.lua", true},
    {"..\\mods\\somemod\\modmain.lua", true},
    {"a/../../mods/x.lua", true},
    {"", true},
    {"../../notes.txt", false},
    {"./../../notes.txt", false},
    {"../mods/../../notes.txt", false},
    {"a/../../../notes.txt", false},
    {"..\\..\\notes.txt", false},
    {"/etc/passwd", false},
    {"\\etc\\passwd", false},
    {"C:\\Windows\\win.ini", false},
    {"SAVEGAME:profile", false},
    {"sub/SAVEGAME:profile", false},
};

TEST(ScriptPathRule, TableOfPaths)
{
    for (const PathCase& c : kPaths)
        EXPECT_EQ(IsScriptPathAllowed(c.path), c.allowed) << c.path;
    EXPECT_FALSE(IsScriptPathAllowed(nullptr));
}

TEST_F(HostStateTest, EveryScriptEntryThatOpensAFileByNameChecksThePath)
{
    const char* const entries[] = {
        "io.open('%s')",   "io.open('%s', 'w')", "io.lines('%s')", "io.input('%s')",
        "io.output('%s')", "loadfile('%s')",     "dofile('%s')",   "mureloadlua('%s')",
    };
    for (const PathCase& c : kPaths)
    {
        std::string path = c.path;
        // Doubles each backslash so that the Lua literal yields the path as listed; a single one
        // before a dot would be an invalid escape and stop the script before the call. The step of
        // two skips the inserted backslash and the original.
        for (size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2)
            path.insert(at, "\\");
        for (const char* entry : entries)
        {
            std::string call = entry;
            call.replace(call.find("%s"), 2, path);
            const std::string result = Run("return " + call);
            // An allowed path can still fail for another reason, such as a missing file, so only
            // the text 'invalid filepath' decides.
            EXPECT_EQ(result.find("invalid filepath") != std::string::npos, !c.allowed) << call << " -> " << result;
        }
    }
    // A refused path raises an error at the script's position, whereas for a missing file io.open
    // returns nil and a message.
    EXPECT_EQ(FirstLine(Run("return io.open('/etc/passwd')")), "error: test:1: invalid filepath");
}

TEST_F(HostStateTest, FilesAreReadAndWrittenThroughTheMount)
{
    EXPECT_EQ(Run("local f = io.open('out/written.txt', 'w') f:write('hello ', 42, '\\n') f:close() return true"),
              "true");
    EXPECT_EQ(mData.Read("out/written.txt"), "hello 42\n");
    EXPECT_EQ(Run("local f = io.open('out/written.txt') local text = f:read('a') f:close() return text"), "hello 42\n");
    EXPECT_EQ(Run("return io.type(io.open('out/written.txt')), io.type(io.stdout)"), "file|file");
}

// A disk that refuses the bytes as the buffers empty (here a file-size limit, as on a nearly full disk): the
// script learns it from the close, as from any file's.
TEST_F(HostStateTest, BytesTheDiskRefusesFailTheClose)
{
    std::string result;
    {
        // The 3000 bytes exceed this limit of 100. The result of write is not checked, because
        // buffered bytes may reach the disk only at the close.
        zarntest::FileSizeLimit limit(100);
        result = Run("local f = io.open('out/full.txt', 'w') f:write(string.rep('x', 3000)) return f:close()");
    }
    EXPECT_THAT(result, StartsWith("nil|")) << result;
    EXPECT_EQ(Run("local f = io.open('out/small.txt', 'w') f:write('fits') return f:close()"), "true");
}

TEST_F(HostStateTest, ByteValue255IsNotTakenForTheEnd)
{
    // The literal is split because the hex escape would otherwise take the following 'b' as
    // another digit. As a signed char 0xFF equals -1, the usual EOF value, so a reader that
    // narrows too early would stop at the second byte.
    mData.Write("bytes.bin", std::string("a\xFF"
                                         "b\n\xFF\xFF\nend",
                                         10));
    EXPECT_EQ(Run("local out = {} for line in io.lines('bytes.bin') do out[#out + 1] = #line end "
                  "return table.concat(out, ',')"),
              "3,2,3");
    EXPECT_EQ(Run("local f = io.open('bytes.bin', 'rb') local n = 0 while f:read(1) do n = n + 1 end f:close() "
                  "return n"),
              "10");
    EXPECT_EQ(Run("local f = io.open('bytes.bin') local text = f:read('a') f:close() return #text, text:byte(2)"),
              "10|255");
}

TEST_F(HostStateTest, SeekingAndNumbersBehaveAsOnOrdinaryFiles)
{
    mData.Write("numbers.txt", "123abc 4.5");
    EXPECT_EQ(Run("local f = io.open('numbers.txt') local length = f:seek('end') local back = f:seek('set', 3) "
                  "local rest = f:read('a') f:close() return length, back, rest"),
              "10|3|abc 4.5");
    // The number reader hands the first character that is not part of the number back.
    EXPECT_EQ(Run("local f = io.open('numbers.txt') local n = f:read('n') local rest = f:read('a') f:close() "
                  "return math.type(n), n, rest"),
              "integer|123|abc 4.5");
    // From offset 0 a step of -1 would land before the start, so the seek returns nil, a message
    // and error number 22, and the script picks the first and third.
    EXPECT_EQ(Run("local f = io.open('numbers.txt') local r = {f:seek('cur', -1)} f:close() return r[1], r[3]"),
              "nil|22");
}

TEST_F(HostStateTest, AFailedOpenReportsWhy)
{
    EXPECT_EQ(Run("return io.open('missing.txt')"), "nil|missing.txt: No such file or directory|2");
    mData.Write("present.txt", "x");
    // The file system offers no appending or updating opens for scripts.
    EXPECT_EQ(Run("return io.open('present.txt', 'a')"), "nil|present.txt: Invalid argument|22");
    EXPECT_EQ(mData.Read("present.txt"), "x");
    EXPECT_THAT(Run("return io.open('present.txt', 'rw')"), HasSubstr("invalid mode"));
    // "r+" reads only.
    EXPECT_EQ(Run("local f = io.open('present.txt', 'r+') local ok = f:write('y') local text = f:read('a') "
                  "f:close() return ok == nil, text"),
              "true|x");
    // The result of io.lines goes straight into a loop, so it raises the failure instead of
    // returning nil.
    EXPECT_EQ(FirstLine(Run("return io.lines('missing.txt')")),
              "error: test:1: cannot open file 'missing.txt' (No such file or directory)");
}

TEST_F(HostStateTest, LinesOfANamedFileCloseTheFileAtTheEnd)
{
    mData.Write("list.txt", "one\ntwo\nthree");
    EXPECT_EQ(Run("local out = {} for a, b in io.lines('list.txt', 1, 'l') do out[#out + 1] = a .. '|' .. b end "
                  "return table.concat(out, ' ')"),
              "o|ne t|wo t|hree");
    // The fourth call finds no line, returns nil and closes the file, whose handle is the fourth
    // value from io.lines.
    EXPECT_EQ(Run("local it, _, _, f = io.lines('list.txt') it() it() it() local done = it() "
                  "return done, io.type(f)"),
              "nil|closed file");
    // Leaving the loop early closes the file through the loop's closing value.
    EXPECT_EQ(Run("local it, a, b, f = io.lines('list.txt') for line in it, a, b, f do break end "
                  "return io.type(f)"),
              "closed file");
}

TEST_F(HostStateTest, DefaultInputAndOutputCanBeNamedFiles)
{
    mData.Write("in.txt", "first line\nsecond");
    EXPECT_EQ(Run("io.input('in.txt') local line = io.read('l') io.input():close() return line"), "first line");
    // Setting the output back to stdout keeps the closed file from staying the default for later
    // scripts in this state.
    EXPECT_EQ(Run("io.output('out.txt') io.write('written') io.output():close() io.output(io.stdout) return true"),
              "true");
    EXPECT_EQ(mData.Read("out.txt"), "written");
    // Handles and no arguments still work as the library's own.
    EXPECT_EQ(Run("return io.input(io.stdin) == io.stdin, io.type(io.input())"), "true|file");
    // Without a name, io.lines leaves the default input open at its end, so the script closes it
    // by hand. The closed handle remains the default, and the next check relies on that.
    EXPECT_EQ(Run("io.input('in.txt') local out = {} for line in io.lines() do out[#out + 1] = line end "
                  "local still = io.type(io.input()) io.input():close() return table.concat(out, ','), still"),
              "first line,second|file");
    EXPECT_THAT(Run("return io.lines()"), HasSubstr("attempt to use a closed file"));
    EXPECT_THAT(Run("local f = io.open('in.txt') f:close() return io.input(f)"),
                HasSubstr("attempt to use a closed file"));
    EXPECT_THAT(Run("return io.output(42.5)"), testing::Not(HasSubstr("error")));
    EXPECT_EQ(mData.Read("42.5"), "");
}

TEST_F(HostStateTest, MureLoadLuaLoadsWithoutAssertionsAndNamesTheChunkByItsPath)
{
    mData.Write("mod/main.lua", "dbassert(false, 'never')\nreturn 'loaded'");
    mData.Write("mod/bad.lua", "\n\nreturn +");
    // The first call only compiles the file and returns it as a function; the second pair of
    // parentheses runs it.
    EXPECT_EQ(Run("return mureloadlua('mod/main.lua')()"), "loaded");
    EXPECT_EQ(Run("return mureloadlua('mod/bad.lua')"), "[string \"mod/bad.lua\"]:3: unexpected symbol near '+'");
    // A missing file gives no value at all, not even nil, hence the count of 0.
    EXPECT_EQ(Run("return select('#', mureloadlua('mod/missing.lua'))"), "0");
    EXPECT_EQ(Run("return murefileexists('mod/main.lua'), murefileexists('mod/none.lua')"), "1|nil");
}

} // namespace
