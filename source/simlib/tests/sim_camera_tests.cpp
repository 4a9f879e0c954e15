// TheSim's camera rows: the game camera's placement, the debug camera's operations, and the conversions
// between screen and world through whichever camera is active.

#include "lua_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class CameraGame : public luatest::TestGame
{
public:
    bool GetRenderSize(int32_t& width, int32_t& height) const override
    {
        width = 1280;
        height = 720;
        return true;
    }
    bool IsDebugCameraEnabled() const override { return debugCamera; }
    bool ToggleDebugCamera() override
    {
        debugCamera = !debugCamera;
        return debugCamera;
    }

    bool debugCamera = false;
};

// The game's simulation forwards the debug camera's operations to its controller; this one notes them.
class DebugCameraSimulation : public cSimulation
{
public:
    using cSimulation::cSimulation;
    void SetDebugCameraTarget(const zarn::Vector3& position) override { targets.push_back(position); }
    void SetDebugCameraRotation(float degrees) override { rotations.push_back(degrees); }

    std::vector<zarn::Vector3> targets;
    std::vector<float> rotations;
};

class CameraRowsTest : public luatest::SimulationTest
{
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        mData.Write("scripts/main.lua", luatest::kRecordingEntryPoints);
        auto simulation = std::make_unique<DebugCameraSimulation>(&mCameras);
        mDebugSim = simulation.get();
        mSimulation = std::move(simulation);
        ASSERT_TRUE(mSimulation->Reset());
        mSimulation->SetGameCamera(new cCameraController());
        mSimulation->SetDebugCamera(new cCameraController());
    }
    cCamera& Game() { return *mSimulation->GetGameCamera(); }
    cCamera& Debug() { return mSimulation->GetDebugCameraController()->GetCamera(); }

    // The results of a chunk as numbers.
    std::vector<double> Numbers(const std::string& code)
    {
        std::vector<double> out;
        const std::string text = Run(code);
        EXPECT_EQ(text.find("error"), std::string::npos) << text;
        size_t start = 0;
        while (start <= text.size() && !text.empty())
        {
            const size_t end = text.find('|', start);
            out.push_back(std::stod(text.substr(start, end - start)));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return out;
    }

    CameraGame mCameras;
    DebugCameraSimulation* mDebugSim = nullptr;
};

TEST_F(CameraRowsTest, SettersPlaceTheGameCameraEvenWhileTheDebugCameraIsOn)
{
    mCameras.debugCamera = true;
    Run("TheSim:SetCameraPos(1, 2, 3) TheSim:SetCameraDir(0, -1, 0) TheSim:SetCameraUp(0, 0, 1) "
        "TheSim:SetCameraFOV(35)");
    EXPECT_EQ(Game().GetPosition(), zarn::Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(Game().GetDirection(), zarn::Vector3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(Game().GetUp(), zarn::Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(Game().GetFOV(), 35.0f);
    EXPECT_EQ(Debug().GetPosition(), zarn::Vector3(0.0f, 0.0f, -10.0f));
    EXPECT_FLOAT_EQ(Debug().GetFOV(), 90.0f);
}

TEST_F(CameraRowsTest, ArgumentsAreCheckedAndAMissingCameraIsNoError)
{
    for (const char* call :
         {"TheSim:SetCameraPos(1, 2)", "TheSim:SetCameraDir(1, 'x', 3)", "TheSim:SetCameraFOV()",
          "TheSim:ScreenToWorldXZ(1)", "TheSim:ScreenToWorldXZ(1, 2, 'high')", "TheSim:WorldToScreenXY(1, 2)",
          "TheSim:SetDebugCameraTarget(1, 2)", "TheSim:SetDebugCameraRotation({})"})
    {
        SCOPED_TRACE(call);
        EXPECT_EQ(Run(call).rfind("error:", 0), 0u);
    }
    EXPECT_EQ(Game().GetPosition(), zarn::Vector3(0.0f, 0.0f, -10.0f));

    mSimulation->SetGameCamera(nullptr);
    mSimulation->SetDebugCamera(nullptr);
    EXPECT_EQ(Run("TheSim:SetCameraPos(1, 2, 3) TheSim:SetCameraFOV(20) "
                  "return select('#', TheSim:ScreenToWorldXZ(1, 2)), select('#', TheSim:WorldToScreenXY(1, 2, 3)), "
                  "select('#', TheSim:GetGroundViewDirection())"),
              "0|0|0");
}

TEST_F(CameraRowsTest, TheDefaultCameraPutsAPointRightOfItsAxisRightOfTheCentre)
{
    // From (0, 0, -10) along +z with a vertical field of 90 degrees: x = 1 lands 1/10 x 720/1280 of the half
    // width right of the centre.
    const std::vector<double> pixel = Numbers("return TheSim:WorldToScreenXY(1, 0, 0)");
    ASSERT_EQ(pixel.size(), 2u);
    EXPECT_NEAR(pixel[0], 676.0, 1e-3);
    EXPECT_NEAR(pixel[1], 360.0, 1e-3);
}

TEST_F(CameraRowsTest, WorldAndScreenRoundTripThroughTheActiveCamera)
{
    // A camera above the level looking down at 45 degrees, with its up square to its direction.
    Run("TheSim:SetCameraPos(0, 10, -10) TheSim:SetCameraDir(0, -1, 1) TheSim:SetCameraUp(0, 1, 1) "
        "TheSim:SetCameraFOV(60)");
    // The point straight ahead sits in the middle of the screen.
    std::vector<double> centre = Numbers("return TheSim:WorldToScreenXYNormalized(0, 0, 0)");
    ASSERT_EQ(centre.size(), 2u);
    EXPECT_NEAR(centre[0], 0.0, 1e-5);
    EXPECT_NEAR(centre[1], 0.0, 1e-5);
    centre = Numbers("return TheSim:WorldToScreenXY(0, 0, 0)");
    ASSERT_EQ(centre.size(), 2u);
    EXPECT_NEAR(centre[0], 640.0, 1e-2);
    EXPECT_NEAR(centre[1], 360.0, 1e-2);
    // Screen y grows downwards: a point farther up the level shows higher, at a smaller y.
    const std::vector<double> far = Numbers("return TheSim:WorldToScreenXY(0, 0, 5)");
    EXPECT_LT(far[1], 360.0);
    const std::vector<double> right = Numbers("return TheSim:WorldToScreenXYNormalized(3, 0, 0)");
    EXPECT_GT(right[0], 0.0);

    struct Pixel
    {
        double x, y, height;
    };
    for (const Pixel& p : {Pixel{640, 360, 0}, Pixel{100, 600, 0}, Pixel{1200, 200, 2}, Pixel{320, 500, -1.5}})
    {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + " at " + std::to_string(p.height));
        const std::vector<double> ground = Numbers("return TheSim:ScreenToWorldXZ(" + std::to_string(p.x) + ", " +
                                                   std::to_string(p.y) + ", " + std::to_string(p.height) + ")");
        ASSERT_EQ(ground.size(), 2u);
        const std::vector<double> back = Numbers("return TheSim:WorldToScreenXY(" + std::to_string(ground[0]) + ", " +
                                                 std::to_string(p.height) + ", " + std::to_string(ground[1]) + ")");
        ASSERT_EQ(back.size(), 2u);
        EXPECT_NEAR(back[0], p.x, 0.05);
        EXPECT_NEAR(back[1], p.y, 0.05);
    }
    // The height defaults to the level itself.
    EXPECT_EQ(Run("return TheSim:ScreenToWorldXZ(640, 360)"), Run("return TheSim:ScreenToWorldXZ(640, 360, 0)"));
    // A plane above the camera lies behind every ray that goes down.
    EXPECT_EQ(Run("return select('#', TheSim:ScreenToWorldXZ(640, 0, 20))"), "0");

    // With the debug camera on, conversions follow it instead.
    Debug().SetPosition({0.0f, 0.0f, 0.0f});
    Debug().SetDirection({1.0f, 0.0f, 0.0f});
    Run("TheSim:ToggleDebugCamera()");
    ASSERT_TRUE(mCameras.debugCamera);
    centre = Numbers("return TheSim:WorldToScreenXYNormalized(7, 0, 0)");
    EXPECT_NEAR(centre[0], 0.0, 1e-5);
    EXPECT_NEAR(centre[1], 0.0, 1e-5);
    Run("TheSim:ToggleDebugCamera()");
    EXPECT_FALSE(mCameras.debugCamera);
}

TEST_F(CameraRowsTest, GroundViewDirectionIsTheFlattenedDirection)
{
    Run("TheSim:SetCameraDir(3, -5, 4)");
    std::vector<double> d = Numbers("return TheSim:GetGroundViewDirection()");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_NEAR(d[0], 0.6, 1e-6);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_NEAR(d[2], 0.8, 1e-6);

    // The debug camera's, while it is the active one.
    Debug().SetDirection({0.0f, 0.0f, -2.0f});
    mCameras.debugCamera = true;
    d = Numbers("return TheSim:GetGroundViewDirection()");
    EXPECT_NEAR(d[2], -1.0, 1e-6);

    // Straight down there is no ground direction.
    Debug().SetDirection({0.0f, -1.0f, 0.0f});
    EXPECT_EQ(Run("local x, y, z = TheSim:GetGroundViewDirection() return x ~= x, y ~= y, z ~= z"), "true|true|true");
}

TEST_F(CameraRowsTest, DebugCameraTargetAndRotationReachTheSimulation)
{
    Run("TheSim:SetDebugCameraTarget(4, 5.5, -6) TheSim:SetDebugCameraRotation(45.25)");
    EXPECT_EQ(mDebugSim->targets, std::vector<zarn::Vector3>{zarn::Vector3(4.0f, 5.5f, -6.0f)});
    EXPECT_EQ(mDebugSim->rotations, std::vector<float>{45.25f});
}

} // namespace
