#pragma once
// What the drawing benchmarks share: a frame renderer that reports nothing, and the engine started on the
// recording back end with a scratch data folder mounted before the build's compiled shaders.

#include "platform/gfx/bgfx.h"
#include "renderlib/frame_renderer.h"
#include "zarn/engine.h"
#include "zarn_sys/file_system.h"

#include <filesystem>

namespace benchsupport
{

class BenchRenderer final : public FrameRenderer
{
public:
    BenchRenderer() : FrameRenderer(2048) {}
    ~BenchRenderer() override { Shutdown(); }
    int32_t ReportError(const char*, const char*) override { return 0; }
};

// The engine on the recording back end for the object's lifetime. The scratch folder (under the temporary
// folder, by the given name) is made for the benchmark's files and removed at the end. Held as the first
// member of a scene, so that everything drawing through the engine goes before it.
class RecordingEngine
{
public:
    explicit RecordingEngine(const char* folderName)
    {
        char program[] = "bench";
        char* argv[] = {program};
        zarn::PreInitialize(1, argv);
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        if (!bgfx::init(init))
            return;
        mGpuStarted = true;
        mStarted = zarn::Initialize();
        mFolder = std::filesystem::temp_directory_path() / folderName;
        std::filesystem::create_directories(mFolder);
        zarn::MountDirectory(mFolder.string().c_str(), nullptr, false);
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
    }
    ~RecordingEngine()
    {
        if (!mGpuStarted)
            return;
        zarn::Shutdown();
        zarn::UnmountAll();
        bgfx::shutdown();
        std::filesystem::remove_all(mFolder);
    }
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    bool Started() const { return mStarted; }
    const std::filesystem::path& Folder() const { return mFolder; }

private:
    bool mGpuStarted = false;
    bool mStarted = false;
    std::filesystem::path mFolder;
};

} // namespace benchsupport
