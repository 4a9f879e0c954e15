#pragma once
// The recording back end's log of executed draws, for tests. It holds the draws of the most recent frame()
// (views in ascending id, then submission order), each with the state it was submitted with and the values
// of its program's uniforms as they stood when it executed. On the OpenGL back end the log stays empty.
//
// When the environment variable "ZARN_GFX_DRAWLOG" names a file at init, every executed draw is also appended
// to that file as one text line (formatDrawRecord), so that tests running the program as a process can read
// what it drew.

#include "platform/gfx/bgfx.h"

#include <string>
#include <vector>

namespace bgfx
{

constexpr const char* kDrawLogEnvironmentVariable = "ZARN_GFX_DRAWLOG";
constexpr uint8_t kMaxDrawStages = 16;

struct DrawBinding
{
    enum Kind : uint8_t
    {
        None,
        Texture,
        Buffer
    };
    Kind kind = None;
    uint16_t handle = kInvalidHandle; // texture or vertex-buffer handle index
    UniformHandle sampler = {kInvalidHandle};
    uint32_t flags = 0; // sampler flags as given to setTexture; the access value for buffers
};

struct RecordedUniform
{
    UniformHandle handle;
    UniformType::Enum type;
    uint16_t num;         // elements
    uint32_t valueOffset; // into DrawLog::values
    uint32_t valueCount;  // floats
    bool set;             // a value has been given since the uniform was created
};

struct DrawRecord
{
    uint32_t frame;    // frame number frame() returned
    uint32_t sequence; // submission index within the frame
    ViewId view;
    ProgramHandle program;
    uint64_t state;
    uint32_t rgba; // blend factor
    uint32_t stencilFront;
    uint32_t stencilBack;
    bool scissorSet;
    uint16_t scissor[4]; // x, y, width, height as submitted
    uint32_t depth;
    DrawBinding bindings[kMaxDrawStages];
    bool transformSet;
    float transform[16]; // first model matrix; identity when none
    bool indexed;
    uint32_t startVertex;
    uint32_t numVertices;
    uint32_t startIndex;
    uint32_t numIndices;
    uint32_t uniformBegin; // into DrawLog::uniforms
    uint32_t uniformCount;
};

struct DrawLog
{
    std::vector<DrawRecord> draws;
    std::vector<RecordedUniform> uniforms;
    std::vector<float> values;
    uint32_t frame = 0;

    // The value of a program uniform at a draw; null when the program has no such uniform.
    const RecordedUniform* findUniform(const DrawRecord& draw, UniformHandle handle) const;
    const float* uniformValues(const RecordedUniform& uniform) const { return values.data() + uniform.valueOffset; }
};

// The log of the last executed frame (empty before the first frame and on the OpenGL back end).
const DrawLog& getDrawLog();

// The bytes a vertex or index buffer was created with, from the frame that created it until it is destroyed;
// null for any other handle and on the OpenGL back end.
const std::vector<uint8_t>* getVertexBufferBytes(VertexBufferHandle handle);
const std::vector<uint8_t>* getIndexBufferBytes(IndexBufferHandle handle);

// One line: "frame=.. seq=.. view=.. program=.. state=0x.. rgba=0x.. stencil=0x../0x.. scissor=x,y,w,h|none
// depth=.. tex=stage:handle/flags,... uniforms=name[v,v,..];..".
std::string formatDrawRecord(const DrawLog& log, const DrawRecord& draw);

} // namespace bgfx
