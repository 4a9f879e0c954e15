/*
 * Checks that memory, vector and file streams keep one contract for reading, writing, seeking and
 * length, and pins down where they differ. At the end a memory or vector stream reads -1 but a
 * file stream 0, and an unknown seek origin leaves the first two in place but gives -1 for a file.
 * Misuse, such as writing to a read-only stream, is reported through a running failure count and
 * then refused, so tests measure it with a counter created just before the calls in question.
 */
#include "file_test_helpers.h"
#include "support/test_support.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/file_stream.h"
#include "zarn_sys/memory_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using filetest::ReadRest;
using zarn::FileAccess;
using zarn::MemoryStream;
using zarn::SeekOrigin;
using zarn::StdVectorStream;
using zarn::StreamPtr;

// Counts the precondition reports made while it lives.
class CheckCounter
{
public:
    CheckCounter() : mStart(zarn::GetCheckFailureCount()) {}
    // The count is shared by the whole program and keeps growing, so only the difference from the
    // start says anything about the current test.
    unsigned Fired() const { return zarn::GetCheckFailureCount() - mStart; }

private:
    unsigned mStart;
};

TEST(MemoryStreamTest, ReserveStepsJustPastTheRequest)
{
    const struct
    {
        uint64_t request;
        // Capacity is the next multiple of 256 strictly above the request: 255 gives 256, but 256
        // gives (256 / 256 + 1) * 256 = 512.
        uint64_t capacity;
    } cases[] = {{1, 256}, {255, 256}, {256, 512}, {257, 512}, {300, 512}, {511, 512}, {512, 768}};
    for (const auto& c : cases)
    {
        // A new stream for each case, so that capacity left from one request cannot satisfy the
        // next.
        MemoryStream stream;
        stream.Reserve(c.request);
        EXPECT_EQ(stream.GetCapacity(), c.capacity) << "request " << c.request;
        EXPECT_EQ(stream.GetLength(), 0);
    }
}

TEST(MemoryStreamTest, GrowthKeepsContentAndSmallCapacities)
{
    MemoryStream stream;
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(stream.WriteByte(static_cast<uint8_t>(i)));
    // 300 single bytes pass the first 256 and end in the second step, at 512.
    EXPECT_EQ(stream.GetCapacity(), 512u);

    // Far past the small sizes the block grows by a share of itself; the bytes survive every move.
    std::vector<uint8_t> big(3 * 1024 * 1024);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    // The size is a multiple of 4096, so 768 full blocks cover it and the last one does not read
    // past the vector.
    for (size_t i = 0; i < big.size(); i += 4096)
        ASSERT_EQ(stream.Write(big.data() + i, 4096), 4096u);
    ASSERT_EQ(stream.GetLength(), static_cast<int64_t>(300 + big.size()));
    // The capacity stays strictly above the length even in the large range, where the steps are no
    // longer fixed.
    EXPECT_GT(stream.GetCapacity(), static_cast<uint64_t>(stream.GetLength()));
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(stream.GetData()[i], static_cast<uint8_t>(i));
    EXPECT_EQ(std::memcmp(stream.GetData() + 300, big.data(), big.size()), 0);
}

TEST(MemoryStreamTest, PositionMayLieBeyondTheLength)
{
    MemoryStream stream;
    // Moving past the end changes no length. Only the write below does: two bytes at position 10
    // make it 12.
    stream.SetPosition(10);
    EXPECT_EQ(stream.GetLength(), 0);
    uint8_t byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), -1);
    EXPECT_FALSE(stream.ReadByte(byte));

    const char two[] = {'a', 'b'};
    EXPECT_EQ(stream.Write(two, 2), 2u);
    EXPECT_EQ(stream.GetLength(), 12);
    EXPECT_EQ(stream.GetPosition(), 12);
    EXPECT_EQ(stream.GetData()[10], 'a');
    EXPECT_EQ(stream.GetData()[11], 'b');
}

TEST(MemoryStreamTest, ReadsAndSeeks)
{
    auto stream = MemoryStream::CreateCopy("hello world", 11);
    char buffer[16] = {};
    EXPECT_EQ(stream->Read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Reading "hello" leaves the position at 5, and one step forward skips the space to 6. The
    // request for 100 bytes then gets the 5 that remain.
    EXPECT_EQ(stream->Seek(1, SeekOrigin::Current), 6);
    EXPECT_EQ(stream->Read(buffer, 100), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    // At the end even a request for nothing reports the end.
    EXPECT_EQ(stream->Read(buffer, 0), -1);
    // End offsets are added to the length: 11 - 5 = 6. The unknown origin further down moves
    // nothing and returns the current position, 2.
    EXPECT_EQ(stream->Seek(-5, SeekOrigin::End), 6);
    EXPECT_EQ(stream->Seek(2, SeekOrigin::Begin), 2);
    EXPECT_EQ(stream->Seek(7, static_cast<SeekOrigin>(3)), 2);

    // Shortening to 4 keeps the position, because 2 still lies within the new length.
    stream->SetLength(4);
    EXPECT_EQ(stream->GetLength(), 4);
    EXPECT_EQ(stream->GetPosition(), 2);
}

TEST(MemoryStreamTest, CreateWithLengthAndCopy)
{
    auto sized = MemoryStream::CreateWithLength(1000);
    EXPECT_EQ(sized->GetLength(), 1000);
    // The same step rule as for Reserve: 1000 / 256 is 3, so four steps of 256 give 1024.
    EXPECT_EQ(sized->GetCapacity(), 1024u);
    EXPECT_EQ(sized->GetPosition(), 0);
    EXPECT_TRUE(sized->OwnsMemory());

    CheckCounter checks;
    // A null source with a length is reported once and still yields a usable, empty stream, so
    // callers get no null back.
    auto fromNull = MemoryStream::CreateCopy(nullptr, 10);
    EXPECT_EQ(checks.Fired(), 1u);
    ASSERT_TRUE(fromNull);
    EXPECT_EQ(fromNull->GetLength(), 0);
}

TEST(MemoryStreamTest, BorrowedBlockIsWrittenInPlaceButNeverGrown)
{
    char block[4] = {'a', 'b', 'c', 'd'};
    auto stream = MemoryStream::CreateBorrowed(block, sizeof(block));
    EXPECT_FALSE(stream->OwnsMemory());
    EXPECT_EQ(stream->GetLength(), 4);

    stream->SetPosition(1);
    // The write goes straight into the caller's array, which therefore has to outlive the stream.
    EXPECT_EQ(stream->Write("XY", 2), 2u);
    EXPECT_EQ(std::string(block, 4), "aXYd");

    // Past the block the write is refused whole: nothing lands beyond it, nothing is torn inside it.
    CheckCounter checks;
    // From position 3, three bytes would end at 6 in a block of 4. Not even the one byte that fits
    // is written, and the position stays.
    EXPECT_EQ(stream->Write("123", 3), 0u);
    EXPECT_EQ(std::string(block, 4), "aXYd");
    EXPECT_EQ(stream->GetPosition(), 3);
    stream->SetPosition(4);
    EXPECT_FALSE(stream->WriteByte('z'));
    // Lengthening would need a larger block, which a borrowed one cannot become, so the length
    // stays 4.
    stream->SetLength(100);
    EXPECT_EQ(stream->GetLength(), 4);
    EXPECT_GE(checks.Fired(), 3u);
    EXPECT_EQ(stream->GetCapacity(), 4u);
}

TEST(MemoryStreamTest, WriteFarPastTheEndFailsInsteadOfWrapping)
{
    MemoryStream stream;
    // Position 2^64 - 2 plus 4 bytes wraps around to 2. An unchecked sum would look as if it
    // fitted and the write would land outside the block.
    stream.SetPosition(std::numeric_limits<uint64_t>::max() - 1);
    EXPECT_EQ(stream.Write("abcd", 4), 0u);
    EXPECT_EQ(stream.GetLength(), 0);
    // As an unsigned position, -1 is the largest value, so a single byte more would wrap to 0.
    stream.Seek(-1, SeekOrigin::Begin);
    EXPECT_FALSE(stream.WriteByte(1));
    EXPECT_EQ(stream.GetLength(), 0);
}

TEST(MemoryStreamTest, CopyFromMovesAMemoryStreamAndCopiesTheRestOfAFile)
{
    StreamPtr memory = MemoryStream::CreateCopy("abc", 3);
    zarn::Stream* original = memory.get();
    memory->SetPosition(1);
    // A memory stream is handed over, not copied: the caller's pointer becomes null, and the same
    // object comes back with its position kept.
    auto moved = MemoryStream::CopyFrom(memory);
    EXPECT_EQ(moved.get(), original);
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(moved->GetPosition(), 1);

    // Declared before the file streams, so those are destroyed, and their files closed, before the
    // directory object.
    zarntest::TempDir dir;
    std::string content(100, '\0');
    for (int i = 0; i < 100; ++i)
        content[static_cast<size_t>(i)] = static_cast<char>('0' + i % 10);
    const std::string path = dir.Write("file.bin", content);
    StreamPtr file = zarn::OpenFileStream(path.c_str(), FileAccess::Read, false);
    ASSERT_TRUE(file);
    file->SetPosition(10);
    // A file stream stays with the caller, and only the part from its current position on is
    // copied: 100 - 10 = 90 bytes, with the copy starting at 0.
    auto copy = MemoryStream::CopyFrom(file);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(file);
    EXPECT_EQ(copy->GetLength(), 90);
    EXPECT_EQ(copy->GetPosition(), 0);
    EXPECT_EQ(ReadRest(*copy), content.substr(10));

    StreamPtr none;
    EXPECT_EQ(MemoryStream::CopyFrom(none), nullptr);

    // A stream that cannot be read is refused rather than copied from.
    CheckCounter checks;
    StreamPtr writer = zarn::OpenFileStream(dir.Write("w.bin", "").c_str(), FileAccess::Write, false);
    ASSERT_TRUE(writer);
    // The null result comes with exactly one report, unlike the null stream above, which is passed
    // before the counter exists.
    EXPECT_EQ(MemoryStream::CopyFrom(writer), nullptr);
    EXPECT_EQ(checks.Fired(), 1u);
}

TEST(VectorStreamTest, WritableStreamEmptiesItsVectorAndGrowsIt)
{
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    // A vector that is not const selects the writable form, which clears it at once. The stream
    // works on that same vector, so its size can be checked from outside.
    StdVectorStream stream(bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(stream.CanWrite());
    EXPECT_EQ(stream.Write("abc", 3), 3u);
    // Skipping from 3 to 5 and writing one byte stretches the vector to 6. The two bytes skipped
    // are not checked.
    stream.SetPosition(5);
    EXPECT_TRUE(stream.WriteByte('z'));
    ASSERT_EQ(bytes.size(), 6u);
    EXPECT_EQ(bytes[0], 'a');
    EXPECT_EQ(bytes[5], 'z');
    EXPECT_EQ(stream.Seek(2, static_cast<SeekOrigin>(3)), 6);
    EXPECT_EQ(stream.Seek(-1, SeekOrigin::End), 5);
    uint8_t last = 0;
    EXPECT_TRUE(stream.ReadByte(last));
    EXPECT_EQ(last, 'z');
    EXPECT_EQ(stream.Read(&last, 0), -1);
}

TEST(VectorStreamTest, ReadOnlyStreamRefusesWrites)
{
    // Const picks the read-only form, which keeps the content instead of clearing it.
    const std::vector<uint8_t> bytes = {'x', 'y'};
    StdVectorStream stream(bytes);
    EXPECT_FALSE(stream.CanWrite());
    CheckCounter checks;
    EXPECT_EQ(stream.Write("abc", 3), 0u);
    EXPECT_FALSE(stream.WriteByte('q'));
    stream.SetLength(10);
    EXPECT_EQ(checks.Fired(), 3u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'x', 'y'}));
    char buffer[2];
    // The request exceeds both the data and the buffer. This is in bounds only because no more
    // than the 2 available bytes are copied.
    EXPECT_EQ(stream.Read(buffer, 5), 2);
}

TEST(FileStreamTest, ModesAndLengths)
{
    zarntest::TempDir dir;
    const std::string path = (dir.Path() / "out.txt").string();

    {
        // The block closes the writer at its end, so the bytes are in the file before the appender
        // below measures its length.
        StreamPtr writer = zarn::OpenFileStream(path.c_str(), FileAccess::Write, false);
        ASSERT_TRUE(writer);
        EXPECT_TRUE(writer->CanWrite());
        EXPECT_FALSE(writer->CanRead());
        EXPECT_EQ(writer->Write("hello", 5), 5u);
        EXPECT_TRUE(writer->WriteByte('!'));
        // The length is the one measured at open, however much is written since.
        EXPECT_EQ(writer->GetLength(), 0);
        EXPECT_EQ(writer->GetPosition(), 6);
        CheckCounter checks;
        // Moving a writer is reported and ignored, so the position stays at the 6 bytes written so
        // far.
        writer->SetPosition(3);
        EXPECT_EQ(checks.Fired(), 1u);
        EXPECT_EQ(writer->GetPosition(), 6);
        uint8_t byte;
        EXPECT_EQ(writer->Read(&byte, 1), 0);
        EXPECT_EQ(writer->Seek(0, static_cast<SeekOrigin>(3)), -1);
    }
    {
        StreamPtr appender = zarn::OpenFileStream(path.c_str(), FileAccess::Append, true);
        ASSERT_TRUE(appender);
        EXPECT_EQ(appender->GetLength(), 6);
        // The position starts at 0 although the file has 6 bytes. The write still lands at the
        // end, as the final content shows.
        EXPECT_EQ(appender->GetPosition(), 0);
        EXPECT_EQ(appender->Write(" more", 5), 5u);
    }
    EXPECT_EQ(zarntest::ReadFile(path), "hello! more");

    StreamPtr reader = zarn::OpenFileStream(path.c_str(), FileAccess::Read, true);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetLength(), 11);
    CheckCounter checks;
    EXPECT_EQ(reader->Write("x", 1), 0u);
    EXPECT_EQ(checks.Fired(), 1u);
    // In "hello! more", index 7 is the m. Three bytes remain after it, then a read gives 0 at the
    // end.
    reader->SetPosition(7);
    uint8_t byte = 0;
    EXPECT_TRUE(reader->ReadByte(byte));
    EXPECT_EQ(byte, 'm');
    char rest[16];
    EXPECT_EQ(reader->Read(rest, sizeof(rest)), 3);
    EXPECT_EQ(reader->Read(rest, sizeof(rest)), 0);
    EXPECT_FALSE(reader->ReadByte(byte));
}

TEST(FileStreamTest, FlushPutsWrittenBytesOnDiskWhileTheStreamIsOpen)
{
    // The logger flushes after every line so that a crash loses nothing it wrote.
    zarntest::TempDir dir;
    const std::string path = (dir.Path() / "log.txt").string();
    StreamPtr writer = zarn::OpenFileStream(path.c_str(), FileAccess::Write, true);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->Write("line one\n", 9), 9u);
    writer->Flush();
    // The file is read by path while the writer is still open, so closing it cannot be what
    // brought the bytes to disk.
    EXPECT_EQ(zarntest::ReadFile(path), "line one\n");
}

TEST(FileStreamTest, OnlyRegularFilesOpenAndExist)
{
    zarntest::TempDir dir;
    const std::string file = dir.Write("a.txt", "x");
    const std::string folder = (dir.Path() / "folder").string();
    std::filesystem::create_directory(folder);

    EXPECT_TRUE(DiskFileExists(file.c_str()));
    EXPECT_FALSE(DiskFileExists(folder.c_str()));
    EXPECT_FALSE(DiskFileExists((dir.Path() / "missing").c_str()));
    EXPECT_FALSE(DiskFileExists(nullptr));

    // Existence and opening follow the same rule: a folder is refused just like a missing file.
    EXPECT_EQ(zarn::OpenFileStream(folder.c_str(), FileAccess::Read, false), nullptr);
    EXPECT_EQ(zarn::OpenFileStream((dir.Path() / "missing").c_str(), FileAccess::Read, false), nullptr);
    // Opening for writing does not create missing parent folders at this level.
    EXPECT_EQ(zarn::OpenFileStream((dir.Path() / "no/such/dir/x").c_str(), FileAccess::Write, false), nullptr);
}

} // namespace
