#pragma once
// An engine on the recording back end with a renderer and its texture manager, an atlas manager over them,
// the main log captured, and writers of atlas files and small textures.

#include "game/render/atlas_manager.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "support/engine_fixture.h"
#include "support/texture_files.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace atlastest
{

// An atlas file naming its texture and one region per name, each a quarter wide: u1 = 0.25 * i.
inline std::string AtlasXml(const std::string& textureFile, const std::vector<std::string>& regions)
{
    std::string xml = "<Atlas><Texture filename=\"" + textureFile + "\" /><Elements>";
    float u = 0.0f;
    for (const std::string& name : regions)
    {
        xml += "<Element name=\"" + name + "\" u1=\"" + std::to_string(u) + "\" v1=\"0.5\" u2=\"" +
               std::to_string(u + 0.25f) + "\" v2=\"1\" />";
        u += 0.25f;
    }
    return xml + "</Elements></Atlas>";
}

inline std::string SmallTexture()
{
    return zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\7'));
}

class AtlasTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Warnings show names by their hashes' texts, as in the game.
        mNames = std::make_unique<HashStringLookup>();
        gHashStringLookup = mNames.get();
        mRenderer.InitializeOffMainThread();
        mTextures = mRenderer.GetTextureManager();
        ASSERT_NE(mTextures, nullptr);
    }

    void TearDown() override
    {
        mAtlases.reset();
        mRenderer.Shutdown();
        gHashStringLookup = nullptr;
        EngineTest::TearDown();
    }

    AtlasManager& Atlases()
    {
        if (!mAtlases)
            mAtlases = std::make_unique<AtlasManager>(&mRenderer);
        return *mAtlases;
    }

    std::vector<std::string> RegionNames(const Atlas& atlas)
    {
        std::vector<std::string> names;
        for (const AtlasRegion& region : atlas.GetRegions())
            names.push_back(region.mName);
        return names;
    }

    std::string LogText() const
    {
        std::string all;
        for (const std::string& line : mLog.Lines())
            all += line + "\n";
        return all;
    }

    systemlibtest::MainLogCapture mLog;
    std::unique_ptr<HashStringLookup> mNames;
    renderertest::TestRenderer mRenderer;
    TextureManager* mTextures = nullptr;
    std::unique_ptr<AtlasManager> mAtlases;
};

} // namespace atlastest
