#pragma once
// An effect: the shader program that an effect file (".qsh") names by its compiled vertex and fragment
// shaders. It stays failed until a load builds the program; the program is destroyed with the effect.

#include <cstdint>
#include <string>

class HWEffect
{
public:
    explicit HWEffect(const char* path);
    virtual ~HWEffect();
    HWEffect(const HWEffect&) = delete;
    HWEffect& operator=(const HWEffect&) = delete;

    // Reads the effect file and builds its program; false, with the effect still failed, when the file is
    // missing, names no two plain shader files, or the shaders cannot be built.
    virtual bool Load();

    const std::string& GetPath() const { return mPath; }
    // The path's file name without directory and extension.
    const std::string& GetName() const { return mName; }
    bool IsFailed() const { return mFailed != 0; }
    // The engine's program; -1 until loaded.
    int32_t GetProgramId() const { return mProgramId; }

private:
    void DestroyProgram();

    std::string mPath;
    std::string mName;
    int32_t mFailed = 1;
    int32_t mProgramId = -1;
};

// The effects the renderer's effect manager holds.
class Effect final : public HWEffect
{
public:
    using HWEffect::HWEffect;
};
