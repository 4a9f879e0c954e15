/*
 * Decodes the two binary asset formats into an AnimationFile and its Build, and packs colours and
 * texture coordinates into their small stored forms. Both readers draw on one cursor that counts
 * the bytes left: counts are tested against it before they size an array, and fixed-size records
 * are claimed before their fields are read. Frames, elements and symbol frames go into arrays
 * sized once from the header totals, and animations and symbols then point into them. Both files
 * end with a block of names that is passed to the manager.
 */
#include "animlib/anim_file_reader.h"

#include "animlib/anim_file.h"
#include "animlib/anim_manager.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/half_float.h"
#include "zarn_sys/stream.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Asset strings are below this many bytes; a larger count is no string of these formats.
constexpr uint32_t kMaxAssetString = 4096;

// The reader behind both formats: every read is preceded by a check that the bytes are there, so that a
// count from the file never drives an allocation or a read past its end.
class AssetCursor
{
public:
    // Counts from the stream's current position, not its start. A length at or before that
    // position, or a negative position, leaves nothing to read, so the first claim fails.
    explicit AssetCursor(zarn::Stream& stream) : mStream(stream), mReader(stream)
    {
        const int64_t length = stream.GetLength();
        const int64_t position = stream.GetPosition();
        mLeft = length > position && position >= 0 ? static_cast<uint64_t>(length - position) : 0;
    }

    bool Failed() const { return mFailed; }
    uint64_t Left() const { return mLeft; }
    const std::string& Error() const { return mError; }

    // Reports when count records of size bytes do not fit in what is left.
    bool Fits(uint64_t count, uint64_t size, const char* what)
    {
        if (mFailed)
            return false;
        // Divides instead of multiplying, so that a huge count cannot overflow the product. With
        // 100 bytes left and records of 24, 100 / 24 is 4: four records fit and five are reported.
        // Nothing is consumed here.
        if (size != 0 && count > mLeft / size)
            return Fail("%s: %llu of %llu bytes each need more than the %llu bytes left", what,
                        static_cast<unsigned long long>(count), static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(mLeft));
        return true;
    }
    bool Need(uint64_t bytes, const char* what)
    {
        if (mFailed)
            return false;
        if (bytes > mLeft)
            return Fail("%s: the file ends %llu bytes early", what, static_cast<unsigned long long>(bytes - mLeft));
        // The bytes are counted as used before they are read, so the reads that follow must take
        // exactly this many or the count drifts away from the stream.
        mLeft -= bytes;
        return true;
    }

    // These follow a Need that covered them.
    uint32_t U32() { return mReader.ReadUInt32(); }
    float F32() { return mReader.ReadSingle(); }
    uint8_t Byte() { return mReader.ReadByte(); }

    bool ReadBytes(void* buffer, uint64_t count, const char* what)
    {
        if (!Need(count, what))
            return false;
        // The length was only what the stream announced; a short delivery is reported separately.
        if (mReader.ReadBytes(buffer, static_cast<int64_t>(count)) != static_cast<int64_t>(count))
            return Fail("%s: the stream delivered fewer bytes than its length", what);
        return true;
    }
    bool Skip(uint64_t bytes, const char* what)
    {
        if (!Need(bytes, what))
            return false;
        mStream.Seek(static_cast<int64_t>(bytes), zarn::SeekOrigin::Current);
        return true;
    }
    // A mismatch sets no error, because a file of another kind is not treated as damage. The bytes
    // compared so far stay consumed.
    bool Magic(const char* magic)
    {
        // Compared one byte at a time, as far as the file goes.
        for (int i = 0; i < 4; ++i)
        {
            if (mLeft == 0)
                return false;
            --mLeft;
            if (mReader.ReadByte() != static_cast<uint8_t>(magic[i]))
                return false;
        }
        return true;
    }
    // A u32 byte count, then the bytes; the text ends at the first zero byte.
    bool String(std::string& out, const char* what)
    {
        if (!Need(4, what))
            return false;
        const uint32_t count = U32();
        // The largest accepted count is 4095, which leaves the last byte of the 4096-byte scratch
        // buffer for the terminator.
        if (count >= kMaxAssetString)
            return Fail("%s: a string of %u bytes (the limit is %u)", what, count, kMaxAssetString - 1);
        char scratch[kMaxAssetString];
        if (!ReadBytes(scratch, count, what))
            return false;
        scratch[count] = '\0';
        // All the counted bytes have been consumed even when the text stops earlier: five bytes
        // holding "ab", a zero and "cd" give "ab".
        out.assign(scratch);
        return true;
    }

    // Keeps only the first failure, which is nearest the cause, and returns false so that callers
    // can pass it straight on. Text beyond 255 characters is cut off.
    template <typename... Args> bool Fail(const char* format, Args... args)
    {
        if (!mFailed)
        {
            char text[256];
            std::snprintf(text, sizeof(text), format, args...);
            mError = text;
            mFailed = true;
        }
        return false;
    }

private:
    zarn::Stream& mStream;
    zarn::BinaryReader mReader;
    uint64_t mLeft = 0;
    bool mFailed = false;
    std::string mError;
};

// The file gives a centre and a full size: x = 10 with w = 4 spans 8 to 12. The box is flat at z =
// 0.
void SetCentredBounds(zarn::AABB& box, float x, float y, float w, float h)
{
    box.min = zarn::Vector3(x - w * 0.5f, y - h * 0.5f, 0.0f);
    box.max = zarn::Vector3(x + w * 0.5f, y + h * 0.5f, 0.0f);
}

// Copying the bytes keeps red first in memory whatever the byte order of the machine, which
// shifting into an integer would not.
uint32_t PackBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t packed;
    std::memcpy(&packed, bytes, sizeof(packed));
    return packed;
}

// The names block that ends both files: the stored hash is not trusted, it is computed again from the name.
bool ReadNames(AssetCursor& in, AnimManager* manager, std::vector<std::string>* names)
{
    ZARN_PROFILE_SCOPE("HASH");
    if (!in.Need(4, "names block"))
        return false;
    const uint32_t count = in.U32();
    // The smallest entry is 8 bytes, a hash and the length of an empty string; longer names are
    // checked as they are read.
    if (!in.Fits(count, 8, "names block"))
        return false;
    std::string name;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!in.Need(4, "names block"))
            return false;
        (void)in.U32();
        if (!in.String(name, "names block"))
            return false;
        if (manager != nullptr)
            manager->RegisterSymbolName(HashString(name.c_str()), name.c_str());
        // Only the build reader passes a list to fill; for animations the names go to the manager
        // alone.
        if (names != nullptr)
            names->push_back(name);
    }
    return true;
}

} // namespace

uint8_t PackColourChannel(float channel)
{
    // Adding a half makes the final cast round to nearest: 0.5 gives 128.0 and so 128, and 1.0
    // gives 255.5, which is clamped to 255.
    float scaled = channel * 255.0f + 0.5f;
    // Written as a negated test so that NaN also becomes 0; casting it to an integer would be
    // undefined.
    if (!(scaled > 0.0f))
        scaled = 0.0f;
    if (scaled > 255.0f)
        scaled = 255.0f;
    return static_cast<uint8_t>(scaled);
}

// The file stores alpha, blue, green, red, the reverse of the packed order. The floats {1, 0, 0.5,
// 0} become the bytes 0, 128, 0, 255.
uint32_t PackFileColour(const float abgr[4])
{
    return PackBytes(PackColourChannel(abgr[3]), PackColourChannel(abgr[2]), PackColourChannel(abgr[1]),
                     PackColourChannel(abgr[0]));
}

// Values outside 0..1 wrap rather than clamp: 0.5 gives 32768 and 1.0 gives 65535, but 1.5 rounds
// to 98303 and keeps 32767, and -1.0 keeps 1. NaN and infinities give 0.
uint16_t PackTexCoord(float value)
{
    const double scaled = std::round(static_cast<double>(value) * 65535.0);
    // Only the low 16 bits are kept; values no integer type holds keep none.
    if (!(std::fabs(scaled) < 9.0e18))
        return 0;
    return static_cast<uint16_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)) & 0xFFFFu);
}

// May return Damaged with the file partly filled, so its contents count only after Loaded. The
// error text is set for Damaged alone.
AnimFileStatus ReadAnimFile(zarn::Stream& stream, AnimationFile& file, AnimManager* manager, std::string& error)
{
    AssetCursor in(stream);
    if (!in.Magic("ANIM"))
        return AnimFileStatus::WrongMagic;

    auto damaged = [&]() {
        error = in.Error();
        return AnimFileStatus::Damaged;
    };
    if (!in.Need(12, "header"))
        return damaged();
    const uint32_t version = in.U32();
    const uint32_t elementTotal = in.U32();
    const uint32_t frameTotal = in.U32();
    if (version >= 3 && !in.Skip(4, "header"))
        return damaged();
    if (!in.Need(4, "header"))
        return damaged();
    const uint32_t animCount = in.U32();

    // The smallest size of each record. An element has three integers, eight colour floats from
    // version 5 on, and seven more floats. A frame has four bounds floats, an event count from
    // version 3 on, and an element count. An animation has a name length, a facing byte from
    // version 2 on, and three more fields.
    const uint64_t elementSize = version >= 5 ? 72 : 40;
    const uint64_t frameSize = version >= 3 ? 24 : 20;
    const uint64_t animSize = version >= 2 ? 17 : 16;
    if (!in.Fits(elementTotal, elementSize, "element total") || !in.Fits(frameTotal, frameSize, "frame total") ||
        !in.Fits(animCount, animSize, "animation count"))
        return damaged();

    file.mAnims.clear();
    file.mFrames.clear();
    file.mElements.clear();
    file.mElementTotal = elementTotal;
    file.mFrameTotal = frameTotal;
    // Frames and elements are addressed by pointer from here on: the arrays never grow past their totals.
    file.mElements.resize(elementTotal);
    file.mFrames.resize(frameTotal);
    file.mAnims.reserve(animCount);

    uint32_t framesUsed = 0;
    uint32_t elementsUsed = 0;
    for (uint32_t a = 0; a < animCount; ++a)
    {
        Anim anim;
        anim.mFile = &file;
        if (!in.String(anim.mName, "animation name"))
            return damaged();
        // The name's 4-byte length was already claimed by String, so only the rest of the fixed
        // part is claimed here.
        if (!in.Need(animSize - 4, "animation"))
            return damaged();
        // Version 1 stores no mask and gets all bits set.
        anim.mFacingMask = version >= 2 ? in.Byte() : 255;
        anim.mBank = in.U32();
        anim.mFrameRate = in.F32();
        anim.mFrameCount = in.U32();
        // framesUsed never exceeds the total, so the subtraction cannot wrap, whereas adding the
        // two counts could. With a total of 10 and 7 used, an animation of 4 frames is damage.
        if (anim.mFrameCount > frameTotal - framesUsed)
        {
            in.Fail("animation %s: %u frames, %u left of the frame total", anim.mName.c_str(), anim.mFrameCount,
                    frameTotal - framesUsed);
            return damaged();
        }
        anim.mDuration = static_cast<float>(anim.mFrameCount) / anim.mFrameRate;
        anim.mFrames = file.mFrames.data() + framesUsed;

        // Remembered so that an animation left out below can give its records back.
        const uint32_t firstFrame = framesUsed;
        const uint32_t firstElement = elementsUsed;
        for (uint32_t f = 0; f < anim.mFrameCount; ++f)
        {
            AnimFrame& frame = file.mFrames[framesUsed++];
            if (!in.Need(16, "frame"))
                return damaged();
            const float x = in.F32();
            const float y = in.F32();
            const float w = in.F32();
            const float h = in.F32();
            SetCentredBounds(frame.mBounds, x, y, w, h);
            if (version >= 3)
            {
                if (!in.Need(4, "frame events"))
                    return damaged();
                // The events stored in the file are stepped over, not kept, but their bytes must
                // be passed to reach the element count.
                const uint32_t eventCount = in.U32();
                if (!in.Fits(eventCount, 4, "frame events") || !in.Skip(uint64_t(eventCount) * 4, "frame events"))
                    return damaged();
            }
            if (!in.Need(4, "frame"))
                return damaged();
            frame.mElementCount = in.U32();
            // The same guard as for frames: it keeps the element pointer and the loop inside the
            // array sized from the header.
            if (frame.mElementCount > elementTotal - elementsUsed)
            {
                in.Fail("animation %s: a frame of %u elements, %u left of the element total", anim.mName.c_str(),
                        frame.mElementCount, elementTotal - elementsUsed);
                return damaged();
            }
            frame.mElements = file.mElements.data() + elementsUsed;
            for (uint32_t e = 0; e < frame.mElementCount; ++e)
            {
                AnimElement& element = file.mElements[elementsUsed++];
                if (!in.Need(elementSize, "element"))
                    return damaged();
                element.mSymbol = in.U32();
                element.mSymbolFrame = in.U32();
                element.mLayer = in.U32();
                if (version >= 5)
                {
                    float colour[4];
                    for (float& c : colour)
                        c = in.F32();
                    // The multiply colour comes first in the file, then the add colour.
                    element.mMultColour = PackFileColour(colour);
                    for (float& c : colour)
                        c = in.F32();
                    element.mAddColour = PackFileColour(colour);
                }
                else
                {
                    // Older files carry no colours: multiplying by white and adding black leaves
                    // the red, green and blue unchanged.
                    element.mMultColour = PackBytes(255, 255, 255, 255);
                    element.mAddColour = PackBytes(0, 0, 0, 255);
                }
                // Six floats are narrowed to halves; a seventh is read and dropped, to stay
                // aligned with the next element.
                for (uint16_t& value : element.mTransform)
                    value = zarn::FloatToHalf(in.F32());
                (void)in.F32();
            }
        }

        // The negated comparison catches NaN as well as zero and negative rates. The test waits
        // until the frames are read, because their length varies and the next animation starts
        // right after them.
        if (!(anim.mFrameRate > 0.0f) || !std::isfinite(anim.mFrameRate))
        {
            // Its time could never advance: the animation is left out and its records are handed back.
            LogPrintf(LogLevel_Error, LogChannel_Animation,
                      "AnimationFile::LoadFile %s: animation %s has frame rate %g and is left out",
                      file.mFolder.c_str(), anim.mName.c_str(), static_cast<double>(anim.mFrameRate));
            // The next animation reuses these slots. Clearing them leaves no old data in any that
            // stay unused, and earlier animations point only at records before firstFrame.
            for (uint32_t f = firstFrame; f < framesUsed; ++f)
                file.mFrames[f] = AnimFrame();
            for (uint32_t e = firstElement; e < elementsUsed; ++e)
                file.mElements[e] = AnimElement();
            framesUsed = firstFrame;
            elementsUsed = firstElement;
            continue;
        }
        file.mAnims.push_back(std::move(anim));
    }
    // Counts the animations kept, which can be fewer than the header says; the frame and element
    // totals stay as the header gave them.
    file.mAnimCount = static_cast<uint32_t>(file.mAnims.size());

    if (!ReadNames(in, manager, nullptr))
        return damaged();
    return AnimFileStatus::Loaded;
}

// The file must already hold a Build. Damaged means the bytes do not add up, while Refused means
// they were readable but ask for something a build cannot draw; LoadFile then keeps the
// animations.
BuildFileStatus ReadBuildFile(zarn::Stream& stream, AnimationFile& file, AnimManager* manager, std::string& error)
{
    Build& build = *file.mBuild;
    AssetCursor in(stream);
    if (!in.Magic("BILD"))
        return BuildFileStatus::WrongMagic;

    auto damaged = [&]() {
        error = in.Error();
        return BuildFileStatus::Damaged;
    };
    auto refused = [&](const char* format, auto... args) {
        char text[256];
        std::snprintf(text, sizeof(text), format, args...);
        error = text;
        return BuildFileStatus::Refused;
    };

    if (!in.Need(12, "header"))
        return damaged();
    const uint32_t version = in.U32();
    const uint32_t symbolCount = in.U32();
    const uint32_t frameTotal = in.U32();
    // Four integers are common to every version; bounds start at version 4 and two legacy fields
    // end with it. A frame is thus 24 bytes in version 3, 40 in version 4 and 32 in version 5.
    const uint64_t frameSize = 16 + (version >= 4 ? 16 : 0) + (version <= 4 ? 8 : 0);
    if (!in.Fits(symbolCount, 8, "symbol count") || !in.Fits(frameTotal, frameSize, "frame total"))
        return damaged();
    // The frame array gets its full size here, because the symbols below store pointers into it.
    build.AllocateSymbols(symbolCount, frameTotal);

    std::string text;
    if (!in.String(text, "build name"))
        return damaged();
    build.SetName(text.c_str());
    if (!in.Need(4, "materials"))
        return damaged();
    const uint32_t materialCount = in.U32();
    // Three is also the number of texture stages and of remap entries used when builds are
    // collated.
    if (materialCount > 3)
        return refused("%u materials (a build samples at most 3)", materialCount);
    for (uint32_t i = 0; i < materialCount; ++i)
    {
        if (!in.String(text, "material name"))
            return damaged();
        build.mMaterials.push_back(text);
    }

    uint32_t framesUsed = 0;
    for (BuildSymbol& symbol : build.mSymbols)
    {
        if (!in.Need(8, "symbol"))
            return damaged();
        symbol.mName = in.U32();
        symbol.mFrameCount = in.U32();
        if (symbol.mFrameCount > frameTotal - framesUsed)
        {
            in.Fail("symbol 0x%08x: %u frames, %u left of the frame total", symbol.mName,
                    symbol.mFrameCount, frameTotal - framesUsed);
            return damaged();
        }
        symbol.mFrames = build.mFrames.data() + framesUsed;
        for (uint32_t f = 0; f < symbol.mFrameCount; ++f)
        {
            BuildFrame& frame = build.mFrames[framesUsed++];
            if (!in.Need(frameSize, "symbol frame"))
                return damaged();
            frame.mFrameNumber = in.U32();
            frame.mDuration = in.U32();
            // Older frames keep the default box of BuildFrame.
            if (version >= 4)
            {
                const float x = in.F32();
                const float y = in.F32();
                const float w = in.F32();
                const float h = in.F32();
                frame.SetBounds(x, y, w, h);
            }
            frame.mFirstVertex = in.U32();
            frame.mVertexCount = in.U32();
            if (version <= 4)
            {
                frame.mLegacyA = in.U32();
                frame.mLegacyB = in.U32();
            }
        }
    }

    if (!in.Need(4, "vertices"))
        return damaged();
    const uint32_t vertexCount = in.U32();
    // Missing vertex bytes have their own status, and the caller's message for it uses no error
    // text.
    if (!in.Fits(vertexCount, sizeof(FileBuildVertex), "vertices"))
        return BuildFileStatus::VertexDataShort;
    std::vector<FileBuildVertex> vertices(vertexCount);
    // The records go straight into the structs, which relies on FileBuildVertex matching the
    // 24-byte layout.
    if (!in.ReadBytes(vertices.data(), uint64_t(vertexCount) * sizeof(FileBuildVertex), "vertices"))
        return BuildFileStatus::VertexDataShort;

    // The sum is taken in 64 bits: a start of 4294967295 with one vertex ends at 4294967296 and is
    // refused, where 32 bits would wrap to 0 and pass. Only frames claimed by a symbol are
    // checked.
    for (uint32_t f = 0; f < framesUsed; ++f)
    {
        const BuildFrame& frame = build.mFrames[f];
        // A frame without vertices reads none, wherever it says they start.
        if (frame.mVertexCount != 0 && uint64_t(frame.mFirstVertex) + frame.mVertexCount > vertexCount)
            return refused("a symbol frame draws vertices %u to %llu of %u", frame.mFirstVertex,
                           static_cast<unsigned long long>(uint64_t(frame.mFirstVertex) + frame.mVertexCount),
                           vertexCount);
    }
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        // Truncated just as CreateVertices does it, so the index tested is the index stored: 1.9
        // counts as material 1 and -0.5 as material 0. NaN fails the comparison, and with no
        // materials any vertex is refused.
        const float material = std::trunc(vertices[i].w);
        if (!(material >= 0.0f && material < static_cast<float>(materialCount)))
            return refused("vertex %u samples material %g of %u", i, static_cast<double>(vertices[i].w),
                           materialCount);
    }
    // Comes after both checks, since CreateVertices relies on checked indices.
    build.CreateVertices(vertexCount, vertices.data());
    build.SetPositions(vertexCount, vertices.data());

    if (version <= 4)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Anim versions below 4 not supported anymore");
        if (!in.Need(4, "legacy block"))
            return damaged();
        // The records of 24 bytes are skipped unread, only to bring the stream to the names block.
        const uint32_t legacyCount = in.U32();
        if (!in.Fits(legacyCount, 24, "legacy block") || !in.Skip(uint64_t(legacyCount) * 24, "legacy block"))
            return damaged();
    }

    if (!ReadNames(in, manager, &build.mNames))
        return damaged();
    return BuildFileStatus::Loaded;
}
