#pragma once
// Sounds written as Ogg Vorbis files, with libvorbisenc: the sample data's sounds, and the test fixtures'. The
// same samples give the same bytes, so the build's outputs do not change from one build to the next.

#include <string>
#include <vector>

namespace zarnassets
{

// `samples` holds interleaved frames of `channels` channels (1 or 2) at `rate` Hz; quality is libvorbisenc's,
// from -0.1 (smallest) to 1 (best). False with the reason when the encoder refuses.
bool EncodeVorbis(const std::vector<float>& samples, int channels, int rate, float quality, std::string& out,
                  std::string& error);

} // namespace zarnassets
