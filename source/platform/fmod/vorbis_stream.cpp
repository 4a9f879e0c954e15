/*
 * Decodes a sound file into a stream buffer chunk by chunk. The constructor only keeps its
 * arguments and sizes the buffer; the first Fill opens and checks the file, and each Fill decodes
 * until the buffer is full or the sound ends. Once the buffer is ended, by the sound or by Fail,
 * later calls return at once.
 */
#include "platform/fmod/vorbis_stream.h"

#include <algorithm>
#include <memory>

namespace fmodlayer
{

namespace
{

constexpr size_t kStreamChunkFrames = 2048;

} // namespace

VorbisStreamJob::VorbisStreamJob(std::string path, const SoundFormat& format, uint64_t startFrame, bool loop)
    : StreamJob(std::make_shared<StreamBuffer>(format.channels, format.rate, size_t(format.rate / 2))),
      mPath(std::move(path)), mFormat(format), mStartFrame(startFrame), mLoop(loop)
{
}

void VorbisStreamJob::Fail(const std::string& reason)
{
    mFailure = reason;
    // Stored after the text, with release order: a thread that sees Failed() true can read the
    // whole reason.
    mFailed.store(true, std::memory_order_release);
    Buffer().End();
}

void VorbisStreamJob::Fill()
{
    StreamBuffer& buffer = Buffer();
    if (buffer.Ended())
        return;
    std::string error;
    if (!mOpened)
    {
        mOpened = true;
        // Read whole again, as at its bank's load: the file may have changed since.
        if (!mReader.OpenFile(mPath, error))
            return Fail(error);
        const SoundFormat& format = mReader.Format();
        if (format.channels != mFormat.channels || format.rate != mFormat.rate || format.frames != mFormat.frames)
            return Fail("it changed since its bank was loaded");
        // A start past the end is cut to the end, where a looping sound goes back to frame 0.
        if (mStartFrame != 0 && !mReader.Seek(std::min(mStartFrame, format.frames), error))
            return Fail(error);
        mChunk.resize(kStreamChunkFrames * size_t(format.channels));
    }
    // A sound that gives nothing from its start on does not loop for ever within one fill.
    bool restarted = false;
    while (buffer.Room() > 0)
    {
        const long got = mReader.Read(mChunk.data(), std::min(buffer.Room(), kStreamChunkFrames), error);
        if (got < 0)
            return Fail(error);
        if (got > 0)
        {
            buffer.Write(mChunk.data(), mFormat.channels, size_t(got));
            restarted = false;
            continue;
        }
        // Two empty reads with only a seek to 0 between them end the stream.
        if (!mLoop || restarted)
        {
            buffer.End();
            return;
        }
        if (!mReader.Seek(0, error))
            return Fail(error);
        restarted = true;
    }
}

} // namespace fmodlayer
