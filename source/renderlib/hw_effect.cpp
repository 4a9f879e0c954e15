/*
 * Turns an effect file into a shader program of the engine. Load reads the start of the file, has
 * it parsed into two shader file names and asks the engine for the program, whose id the effect
 * owns until the next load that gets past parsing, or until it is destroyed.
 */
#include "renderlib/hw_effect.h"

#include "renderlib/effect_file.h"
#include "util/logger.h"
#include "zarn/engine_ids.h"
#include "zarn/shaders.h"
#include "zarn_sys/file_system.h"


namespace
{

// "effects/ui/glow.qsh" gives "glow", and "a.b.qsh" gives "a.b" as only the last extension goes.
// Only forward slashes separate directories.
std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

} // namespace

HWEffect::HWEffect(const char* path) : mPath(path != nullptr ? path : ""), mName(NameOf(mPath)) {}

HWEffect::~HWEffect()
{
    DestroyProgram();
}

void HWEffect::DestroyProgram()
{
    if (mProgramId != -1)
        zarn::DestroyShader(static_cast<uint32_t>(mProgramId));
    // Makes a second call do nothing, so a program is destroyed once.
    mProgramId = -1;
}

bool HWEffect::Load()
{
    mName = NameOf(mPath);
    zarn::StreamPtr stream = zarn::OpenReadStream(mPath.c_str());
    if (!stream)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "ERROR: Missing Shader '%s'.", mPath.c_str());
        ZARN_ASSERT(0);
        return false;
    }
    const int64_t length = stream->GetLength();
    uint8_t bytes[kEffectFileReadLimit] = {};
    // A negative length counts as empty and a long file is cut to the buffer, so the read cannot
    // run past bytes.
    const int64_t wanted = length < 0 ? 0 : (length < int64_t(sizeof(bytes)) ? length : int64_t(sizeof(bytes)));
    const int64_t read = wanted > 0 ? stream->Read(bytes, uint64_t(wanted)) : 0;
    EffectFileNames names;
    // Failing here or at the open above leaves an earlier program in place, because it is
    // destroyed only after the names are known.
    if (!ParseEffectFile(bytes, read > 0 ? size_t(read) : 0, names))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Effect %s does not name two shader files", mPath.c_str());
        return false;
    }
    // A reload replaces the program it had.
    DestroyProgram();
    const uint32_t program = zarn::LoadShader(mName.c_str(), names.mVertexShader.c_str(),
                                              names.mFragmentShader.c_str(), nullptr, 0);
    mProgramId = static_cast<int32_t>(program);
    if (program == zarn::INVALID_ID)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Error initializeing shader %s", mName.c_str());
        return false;
    }
    mFailed = 0;
    return true;
}
