// User stream sounds of the sound layer: their read callback pulled in order on the stream thread, ahead of what
// plays at the stream's rate, paused and resumed, stopped while a read runs, ended by a failing read; what
// createSound and playSound refuse.

#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_sound.h"
#include "platform/fmod/fmod_studio.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// What the read callback of a test stream sees and does.
struct Feed
{
    // Guards received and next, which the read callback writes on the stream thread while a test
    // may look at them.
    std::mutex lock;
    std::vector<float> received; // first sample of each read
    float next = 0.0f;
    std::atomic<int> reads{0};
    std::atomic<bool> failNext{false};
    // Not atomic, so a test sets it before playSound lets the stream thread read it.
    std::chrono::milliseconds readTime{0};
    std::atomic<bool> inRead{false};
};

// Writes a ramp of whole numbers that runs on from read to read, so the first sample of a read
// says how many came before it. length is in bytes: 400 frames of two float channels are 3200
// bytes or 800 samples, and the reads start at 0, 800, 1600.
FMOD_RESULT ReadFeed(FMOD_SOUND* handle, void* data, unsigned int length)
{
    auto* sound = reinterpret_cast<FMOD::Sound*>(handle);
    void* userData = nullptr;
    if (sound->getUserData(&userData) != FMOD_OK)
        return FMOD_ERR_INVALID_HANDLE;
    Feed& feed = *static_cast<Feed*>(userData);
    // Raised before the sleep, so that a test can catch a read half done.
    feed.inRead = true;
    if (feed.readTime.count() > 0)
        std::this_thread::sleep_for(feed.readTime);
    {
        std::lock_guard<std::mutex> guard(feed.lock);
        float* samples = static_cast<float*>(data);
        for (unsigned int i = 0; i < length / sizeof(float); ++i)
            samples[i] = feed.next + float(i);
        feed.received.push_back(samples[0]);
        feed.next += float(length / sizeof(float));
    }
    // Counted before inRead falls: whoever sees inRead false after a read finds that read in the
    // count.
    ++feed.reads;
    feed.inRead = false;
    // A failing read has still filled its block and been counted, so one failure leaves reads at
    // 1.
    return feed.failNext ? FMOD_ERR_FILE_BAD : FMOD_OK;
}

// Accepts any position without moving the feed: the ramp does not start again from 0 after a seek.
FMOD_RESULT SetFeedPosition(FMOD_SOUND*, int, unsigned int, FMOD_TIMEUNIT)
{
    return FMOD_OK;
}

class UserStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { Start(); }
    // The system is released here, while mFeed still exists, because sounds hold its address as
    // their user data.
    void TearDown() override
    {
        if (mStudio != nullptr)
            mStudio->release();
        // The environment belongs to the process, so a failure asked for by one test would reach
        // the next.
        unsetenv("ZARN_FMOD_FAIL");
    }
    // Also called in the middle of a test to get a fresh system after the environment changed,
    // hence the release of the one before.
    void Start()
    {
        if (mStudio != nullptr)
            mStudio->release();
        // If create fails, TearDown must not find the pointer that was just released.
        mStudio = nullptr;
        ASSERT_EQ(FMOD::Studio::System::create(&mStudio), FMOD_OK);
        ASSERT_EQ(mStudio->initialize(64, FMOD_STUDIO_INIT_NORMAL, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        ASSERT_EQ(mStudio->getCoreSystem(&mCore), FMOD_OK);
    }

    // A description that createSound accepts; the refusal test spoils one field of it at a time.
    // The defaults make a read of 400 frames at 8000 Hz, which is 50 ms of sound.
    FMOD_CREATESOUNDEXINFO Info(int channels = 2, int frequency = 8000, unsigned int frames = 400)
    {
        FMOD_CREATESOUNDEXINFO info{};
        info.cbsize = sizeof(info);
        // The largest 32-bit length. At 8000 frames of 8 bytes a second it lasts over 18 hours, so
        // no test plays to its end.
        info.length = 0xFFFFFFFFu;
        info.numchannels = channels;
        info.defaultfrequency = frequency;
        info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
        info.decodebuffersize = frames;
        info.pcmreadcallback = &ReadFeed;
        info.pcmsetposcallback = &SetFeedPosition;
        info.userdata = &mFeed;
        return info;
    }
    static constexpr FMOD_MODE kUserStream = FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_2D | FMOD_LOOP_NORMAL;

    FMOD::Sound* MakeSound()
    {
        FMOD_CREATESOUNDEXINFO info = Info();
        FMOD::Sound* sound = nullptr;
        EXPECT_EQ(mCore->createSound(nullptr, kUserStream, &info, &sound), FMOD_OK);
        return sound;
    }

    Feed mFeed;
    FMOD::Studio::System* mStudio = nullptr;
    FMOD::System* mCore = nullptr;
};

// The stream is read ahead by at most its buffer and played at its own rate; the position is what played.
TEST_F(UserStreamTest, ReadsComeInOrderAheadOfWhatPlaysAndThePositionIsWhatPlayed)
{
    // 0x400 for the user stream, 0x80 for streaming, 0x8 for 2D and 0x2 for the loop add up to
    // 0x48A.
    static_assert(kUserStream == 0x48A);
    FMOD::Sound* sound = MakeSound();
    ASSERT_NE(sound, nullptr);
    FMOD::Channel* channel = nullptr;
    // Taken before playSound, so the measured time can only be longer than the time played.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(mCore->playSound(sound, nullptr, false, &channel), FMOD_OK);
    ASSERT_NE(channel, nullptr);
    const auto position = [channel]
    {
        unsigned int frames = 0;
        EXPECT_EQ(channel->getPosition(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
        return frames;
    };
    // 400 frames a read at 8000 Hz; the buffer holds a quarter of a second, rounded up to 2048 frames.
    ASSERT_TRUE(zarntest::WaitUntil([&] { return position() >= 3200; }));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // 3200 frames at 8000 Hz last 0.4 s; the bound leaves 50 ms of tolerance.
    EXPECT_GE(elapsed, 0.35) << "400 ms of the stream cannot play sooner";
    // The position is taken before the read count: both only grow, so a count taken later cannot
    // fall behind it.
    const unsigned int played = position();
    const uint64_t read = channel->GetReadCount() * 400u;
    EXPECT_GE(read, played);
    EXPECT_LE(read, played + 2048u) << "read ahead by more than the buffer";

    ASSERT_EQ(channel->setPaused(true), FMOD_OK);
    // Gives a read already under way time to finish before the values to compare are taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const unsigned int held = position();
    const uint64_t reads = channel->GetReadCount();
    // Long enough to show: a channel still playing would move on by 960 frames, more than two
    // reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(position(), held) << "a paused channel does not play on";
    EXPECT_EQ(channel->GetReadCount(), reads) << "nor is it read";
    unsigned int ms = 0;
    ASSERT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
    // 8000 Hz is 8 frames a millisecond, rounded down: 3207 frames give 400 ms.
    EXPECT_EQ(ms, held / 8);
    {
        std::lock_guard<std::mutex> guard(mFeed.lock);
        // A lost, repeated or swapped read would break the ramp: read 3 must start at 2400.
        for (size_t i = 0; i < mFeed.received.size(); ++i)
            EXPECT_EQ(mFeed.received[i], float(i * 800)) << i; // 400 frames of two channels each
    }
    FMOD::Sound* current = nullptr;
    EXPECT_EQ(channel->getCurrentSound(&current), FMOD_OK);
    EXPECT_EQ(current, sound);
    void* userData = nullptr;
    EXPECT_EQ(sound->getUserData(&userData), FMOD_OK);
    EXPECT_EQ(userData, &mFeed);
}

TEST_F(UserStreamTest, APausedChannelReadsNothingUntilUnpaused)
{
    FMOD::Sound* sound = MakeSound();
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mCore->playSound(sound, nullptr, true, &channel), FMOD_OK);
    ASSERT_EQ(channel->setPriority(0), FMOD_OK);
    // Longer than the 50 ms one read lasts, so a stream that ignored the pause would have been
    // read by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(mFeed.reads, 0);
    // Starts false, so the true expected below must come from isPlaying: a paused channel still
    // counts as playing.
    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    EXPECT_TRUE(zarntest::WaitUntil([&] { return mFeed.reads >= 1; }));
}

// The caller frees what its callback reads once stop() returns: no read may still run then, or start later.
TEST_F(UserStreamTest, StoppingWaitsForTheReadInProgressAndEndsTheChannel)
{
    // Makes each read slow enough for the waits below to find one in progress.
    mFeed.readTime = std::chrono::milliseconds(60);
    FMOD::Sound* sound = MakeSound();
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mCore->playSound(sound, nullptr, false, &channel), FMOD_OK);
    ASSERT_TRUE(zarntest::WaitUntil([&] { return mFeed.inRead.load(); }));
    EXPECT_EQ(channel->stop(), FMOD_OK);
    // Checked without waiting: stop itself must not return before the sleeping callback has.
    EXPECT_FALSE(mFeed.inRead);
    const int reads = mFeed.reads;
    // Starts true, so isPlaying has to write false even though it returns an error for the ended
    // channel.
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    unsigned int position = 0;
    EXPECT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->setPaused(false), FMOD_ERR_INVALID_HANDLE);
    // Twice the read time: a read started after stop would have finished and been counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(mFeed.reads, reads);

    // Releasing a sound stops what still plays it.
    FMOD::Channel* second = nullptr;
    // A stopped channel leaves its sound usable, so the same sound plays again on a new one.
    ASSERT_EQ(mCore->playSound(sound, nullptr, false, &second), FMOD_OK);
    ASSERT_TRUE(zarntest::WaitUntil([&] { return mFeed.inRead.load(); }));
    EXPECT_EQ(sound->release(), FMOD_OK);
    EXPECT_FALSE(mFeed.inRead);
    EXPECT_EQ(second->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    // Each later use of the released sound, a second release included, must be answered with an
    // error.
    void* userData = nullptr;
    EXPECT_EQ(sound->getUserData(&userData), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(mCore->playSound(sound, nullptr, false, &second), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(sound->release(), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(UserStreamTest, AFailingReadEndsTheChannel)
{
    // Stays set, so a stream that read on after the failure would count a second read and miss the
    // 1 expected below.
    mFeed.failNext = true;
    FMOD::Sound* sound = MakeSound();
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mCore->playSound(sound, nullptr, false, &channel), FMOD_OK);
    // The result of isPlaying is ignored, as it may be an error once the channel has ended; only
    // the flag decides.
    EXPECT_TRUE(zarntest::WaitUntil([&] {
        bool playing = true;
        channel->isPlaying(&playing);
        return !playing;
    }));
    EXPECT_EQ(mFeed.reads, 1);
}

TEST_F(UserStreamTest, CreateAndPlayRefuseWhatTheyCannotMake)
{
    struct Case
    {
        const char* name;
        FMOD_MODE mode;
        // Applied to a fresh valid description, so that each case has one thing wrong.
        std::function<void(FMOD_CREATESOUNDEXINFO&)> change;
        FMOD_RESULT result;
    };
    // A mode that is not a user stream gives FMOD_ERR_FORMAT, a bad description
    // FMOD_ERR_INVALID_PARAM.
    const Case cases[] = {
        {"not a user stream", FMOD_2D | FMOD_CREATESTREAM, [](FMOD_CREATESOUNDEXINFO&) {}, FMOD_ERR_FORMAT},
        {"not a stream", FMOD_OPENUSER | FMOD_2D, [](FMOD_CREATESOUNDEXINFO&) {}, FMOD_ERR_FORMAT},
        {"size of another layout", kUserStream, [](FMOD_CREATESOUNDEXINFO& i) { i.cbsize = 12; }, FMOD_ERR_INVALID_PARAM},
        {"not float", kUserStream, [](FMOD_CREATESOUNDEXINFO& i) { i.format = FMOD_SOUND_FORMAT_NONE; }, FMOD_ERR_INVALID_PARAM},
        {"no channels", kUserStream, [](FMOD_CREATESOUNDEXINFO& i) { i.numchannels = 0; }, FMOD_ERR_INVALID_PARAM},
        {"33 channels", kUserStream, [](FMOD_CREATESOUNDEXINFO& i) { i.numchannels = 33; }, FMOD_ERR_INVALID_PARAM},
        {"no frequency", kUserStream, [](FMOD_CREATESOUNDEXINFO& i) { i.defaultfrequency = 0; }, FMOD_ERR_INVALID_PARAM},
        {"empty buffer", kUserStream, [](FMOD_CREATESOUNDEXINFO& i) { i.decodebuffersize = 0; }, FMOD_ERR_INVALID_PARAM},
        {"huge buffer", kUserStream, [](FMOD_CREATESOUNDEXINFO& i) { i.decodebuffersize = 1u << 21; }, FMOD_ERR_INVALID_PARAM},
        {"no read callback", kUserStream, [](FMOD_CREATESOUNDEXINFO& i) { i.pcmreadcallback = nullptr; }, FMOD_ERR_INVALID_PARAM},
    };
    for (const Case& c : cases)
    {
        FMOD_CREATESOUNDEXINFO info = Info();
        c.change(info);
        // Not null on purpose: the null expected afterwards proves that a refused createSound
        // clears the result.
        FMOD::Sound* sound = reinterpret_cast<FMOD::Sound*>(&info);
        EXPECT_EQ(mCore->createSound(nullptr, c.mode, &info, &sound), c.result) << c.name;
        EXPECT_EQ(sound, nullptr) << c.name;
    }
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(mCore->createSound(nullptr, kUserStream, nullptr, &sound), FMOD_ERR_INVALID_PARAM);
    FMOD::Channel* channel = nullptr;
    // Memory that never was a sound gives FMOD_ERR_INVALID_PARAM, unlike a released sound, which
    // gives FMOD_ERR_INVALID_HANDLE.
    EXPECT_EQ(mCore->playSound(reinterpret_cast<FMOD::Sound*>(&mFeed), nullptr, false, &channel), FMOD_ERR_INVALID_PARAM);

    for (const char* failing : {"System::createSound", "System::playSound"})
    {
        // The last argument replaces the value left by the round before; Start then makes a system
        // under the new one.
        setenv("ZARN_FMOD_FAIL", failing, 1);
        Start();
        FMOD_CREATESOUNDEXINFO info = Info();
        sound = nullptr;
        const FMOD_RESULT created = mCore->createSound(nullptr, kUserStream, &info, &sound);
        // With createSound failing there is no sound and its own result is checked; with playSound
        // failing the sound exists and playing it must fail.
        if (sound != nullptr)
        {
            EXPECT_EQ(mCore->playSound(sound, nullptr, false, &channel), FMOD_ERR_INTERNAL) << failing;
            EXPECT_EQ(channel, nullptr);
        }
        else
        {
            EXPECT_EQ(created, FMOD_ERR_INTERNAL) << failing;
        }
    }
}

} // namespace
