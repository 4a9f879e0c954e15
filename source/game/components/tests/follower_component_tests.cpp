// The Follower component: following a leader's symbol, hiding while it is not shown or the leader is gone,
// moving with the leader (through a body when the follower has one), and letting the leader go.

#include "anim_state_test_support.h"

#include "game/components/particle_emitter_component.h"
#include "game/render/scene_graph_node.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using animstatetest::AnimStateTest;

class FollowerTest : public AnimStateTest
{
protected:
    void SetUp() override
    {
        AnimStateTest::SetUp();
        // GUID 0 stands for no leader: the first entity can lead nobody.
        NewEntity();
        leader = NewEntity();
        Add<cTransformComponent>(leader)->SetLocalPosition(10, 0, 0);
        leaderAnim = Holding(leader);
        entity = NewEntity();
        Add<cTransformComponent>(entity);
        follower = Add<cFollowerComponent>(entity);
    }

    // An AnimState whose frame shows the symbol "hand" where the entity stands.
    cAnimStateComponent* Holding(cEntity* holder)
    {
        cAnimStateComponent* anim = Add<cAnimStateComponent>(holder);
        anim->SetBank(animstatetest::kBank);
        anim->SetBuild(HashedString("hero"));
        anim->PlayAnimation(HashedString("hold"), true);
        return anim;
    }
    // Where the leader's frame puts the symbol with the offset.
    zarn::Vector3 SymbolAt(const char* symbol, const zarn::Vector3& offset) const
    {
        zarn::Matrix4 m;
        leaderAnim->GetSymbolPosition(HashedString(symbol), offset, m);
        return {m[3], m[7], m[11]};
    }
    static void ExpectNear(const zarn::Vector3& a, const zarn::Vector3& b)
    {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
    static uint32_t FollowedSymbol(const cAnimStateComponent* anim)
    {
        return anim->GetNode()->mFollowedSymbol.GetHash();
    }

    cEntity* leader = nullptr;
    cAnimStateComponent* leaderAnim = nullptr;
    cEntity* entity = nullptr;
    cFollowerComponent* follower = nullptr;
};

TEST_F(FollowerTest, AFollowerStandsAtItsLeadersSymbolAndMovesWithIt)
{
    follower->FollowSymbol(leader->GetGUID(), HashedString("hand"), {});
    EXPECT_EQ(follower->GetLeader(), leader);
    EXPECT_EQ(leader->GetFollowers(), std::vector<cFollowerComponent*>{follower});
    ExpectNear(entity->GetCachedWorldPosition(), zarn::Vector3(10, 0, 0));
    EXPECT_FALSE(follower->IsLeaderHidden());

    // The leader's move moves it at once; the offset is in the symbol's own units.
    leader->GetTransformComponent()->SetLocalPosition(12, 0, 3);
    ExpectNear(entity->GetCachedWorldPosition(), zarn::Vector3(12, 0, 3));
    follower->SetOffset({0, 150, 0});
    follower->PostUpdate();
    ExpectNear(entity->GetCachedWorldPosition(), SymbolAt("hand", {0, 150, 0}));
    EXPECT_NEAR(zarn::Length(entity->GetCachedWorldPosition() - zarn::Vector3(12, 0, 3)), 1.0f, 1e-4f)
        << "150 build units are one world unit";
}

TEST_F(FollowerTest, ASymbolNotShownHidesTheFollowerAndTellsItsEmitter)
{
    cParticleEmitterComponent* emitter = Add<cParticleEmitterComponent>(entity);
    follower->SetParticleEmitter(emitter);
    cAnimStateComponent* ownAnim = Add<cAnimStateComponent>(entity);
    follower->FollowSymbol(leader->GetGUID(), HashedString("foot"), {});
    EXPECT_TRUE(follower->IsLeaderHidden());
    EXPECT_TRUE(emitter->IsFollowSymbolHidden());
    EXPECT_TRUE(entity->GetWorldNode()->mHidden);

    // Symbol hash 0: registered with the leader, attached to nothing of its animation.
    follower->FollowSymbol(leader->GetGUID(), HashedString(""), {});
    EXPECT_EQ(leader->GetFollowers().size(), 1u);
    EXPECT_EQ(FollowedSymbol(ownAnim), 0u);
    EXPECT_TRUE(ownAnim->IsDrawnByLeader());

    // Stopping shows it again where it stands and forgets the offset.
    follower->FollowSymbol(leader->GetGUID(), HashedString("hand"), {1, 1, 1});
    EXPECT_EQ(FollowedSymbol(ownAnim), HashedString("hand").GetHash());
    const zarn::Vector3 held = SymbolAt("hand", {1, 1, 1});
    follower->StopFollowing();
    EXPECT_FALSE(follower->IsLeaderHidden());
    EXPECT_FALSE(emitter->IsFollowSymbolHidden());
    EXPECT_FALSE(entity->GetWorldNode()->mHidden);
    EXPECT_EQ(follower->GetOffset(), zarn::Vector3(0, 0, 0));
    EXPECT_EQ(follower->GetLeader(), nullptr);
    EXPECT_TRUE(leader->GetFollowers().empty());
    EXPECT_EQ(FollowedSymbol(ownAnim), 0u);
    EXPECT_FALSE(ownAnim->IsDrawnByLeader());
    ExpectNear(entity->GetCachedWorldPosition(), held);
}

TEST_F(FollowerTest, AMissingLeaderHidesUntilItsGuidNamesALiveEntity)
{
    const uint32_t later = leader->GetGUID() + 2;
    follower->FollowSymbol(later, HashedString("hand"), {});
    EXPECT_EQ(follower->GetLeader(), nullptr);
    EXPECT_TRUE(follower->IsLeaderHidden());
    cEntity* newcomer = NewEntity();
    ASSERT_EQ(newcomer->GetGUID(), later);
    Add<cTransformComponent>(newcomer)->SetLocalPosition(-4, 0, 0);
    Holding(newcomer);
    follower->PostUpdate();
    EXPECT_EQ(follower->GetLeader(), newcomer);
    EXPECT_FALSE(follower->IsLeaderHidden());
    ExpectNear(entity->GetCachedWorldPosition(), zarn::Vector3(-4, 0, 0));
}

TEST_F(FollowerTest, ARetiredLeaderLeavesTheFollowerHiddenWhereItStood)
{
    follower->FollowSymbol(leader->GetGUID(), HashedString("hand"), {});
    leader->Retire();
    EXPECT_EQ(follower->GetLeader(), nullptr);
    EXPECT_TRUE(follower->IsLeaderHidden());
    EXPECT_EQ(entity->GetCachedWorldPosition(), zarn::Vector3(10, 0, 0));
    Manager().PostUpdate();
    follower->PostUpdate();
    EXPECT_TRUE(follower->IsLeaderHidden());
}

TEST_F(FollowerTest, AFollowerWithABodyMovesUpToTwoUnitsAndJumpsBeyond)
{
    cPhysicsComponent* physics = Add<cPhysicsComponent>(entity);
    physics->SetMass(1);
    physics->SetShape(cPhysicsComponent::kCircle, 0.5f);
    entity->GetTransformComponent()->SetLocalPosition(9, 0, 0);
    follower->FollowSymbol(leader->GetGUID(), HashedString("hand"), {});
    // One unit away: a move request for this tick's move step, the entity not yet moved.
    EXPECT_EQ(physics->GetMoveRequest(), zarn::Vector3(1, 0, 0));
    EXPECT_EQ(entity->GetCachedWorldPosition(), zarn::Vector3(9, 0, 0));

    physics->PostWorldStep(mSimulation->GetTick());
    leader->GetTransformComponent()->SetLocalPosition(20, 0, 0);
    // Eleven units: the body jumps there.
    EXPECT_EQ(entity->GetCachedWorldPosition(), zarn::Vector3(20, 0, 0));
    EXPECT_FLOAT_EQ(physics->GetBody()->GetPosition().x, 20.0f);
}

TEST_F(FollowerTest, ChainsOfLeadersThatComeBackAreRefused)
{
    zarntest::ClearCapturedLog();
    follower->FollowSymbol(entity->GetGUID(), HashedString("hand"), {});
    EXPECT_EQ(follower->GetLeaderGUID(), 0u);
    EXPECT_EQ(luatest::CountLogged("FollowSymbol refused"), 1u);

    // A follows B; B following A is refused; a longer chain back is refused too.
    follower->FollowSymbol(leader->GetGUID(), HashedString("hand"), {});
    cFollowerComponent* back = Add<cFollowerComponent>(leader);
    back->FollowSymbol(entity->GetGUID(), HashedString("hand"), {});
    EXPECT_EQ(back->GetLeaderGUID(), 0u);
    cEntity* third = NewEntity();
    Add<cTransformComponent>(third);
    Add<cFollowerComponent>(third)->FollowSymbol(entity->GetGUID(), HashedString(""), {});
    back->FollowSymbol(third->GetGUID(), HashedString(""), {});
    EXPECT_EQ(back->GetLeaderGUID(), 0u);
    EXPECT_EQ(luatest::CountLogged("FollowSymbol refused"), 3u);
}

// Each follower placed places its own followers, so a script's long chain of them would run the stack out when
// its first leader moves: the move carries the chain a bounded way at once, and the rest follow at their own
// update.
TEST_F(FollowerTest, ALongChainOfFollowersMovesWithoutRunningTheStackOut)
{
    std::vector<cEntity*> chain{leader};
    for (int i = 0; i < 3000; ++i)
    {
        cEntity* next = NewEntity();
        Add<cTransformComponent>(next);
        Holding(next);
        Add<cFollowerComponent>(next)->FollowSymbol(chain.back()->GetGUID(), HashedString("hand"), {});
        chain.push_back(next);
    }
    ExpectNear(chain.back()->GetCachedWorldPosition(), zarn::Vector3(10, 0, 0));
    ASSERT_TRUE(
        componenttest::RunOnStackOf(512 * 1024, [&] { leader->GetTransformComponent()->SetLocalPosition(20, 0, 4); }));
    ExpectNear(chain[1]->GetCachedWorldPosition(), zarn::Vector3(20, 0, 4));
    ExpectNear(chain.back()->GetCachedWorldPosition(), zarn::Vector3(10, 0, 0));
    Manager().PostUpdate();
    ExpectNear(chain.back()->GetCachedWorldPosition(), zarn::Vector3(20, 0, 4));
}

TEST_F(FollowerTest, AParentFollowingItsChildDoesNotMoveForever)
{
    // Through the hierarchy the loop is only found while placing: each placement stops where it began.
    entity->SetParent(leader, -1);
    cFollowerComponent* parentFollows = Add<cFollowerComponent>(leader);
    Holding(entity);
    follower->StopFollowing();
    parentFollows->FollowSymbol(entity->GetGUID(), HashedString("hand"), {1, 0, 0});
    leader->GetTransformComponent()->SetLocalPosition(3, 0, 0);
    SUCCEED();
}

TEST_F(FollowerTest, ScriptsFollowBySymbolNameAndOffset)
{
    Run("l = " + std::to_string(leader->GetGUID()) + " f = TheSim:CreateEntity() f:AddTransform() fo = f:AddFollower()");
    leader->GetTransformComponent()->SetLocalPosition(4, 0, 0);
    // The offset is in the symbol's units, y downward: 300 of them are two world units.
    EXPECT_EQ(Run("fo:FollowSymbol(l, 'hand', 0, -300, 0) return fo:IsLeaderHidden(), f.Transform == nil and 0 or 1"),
              "false|0");
    const char* const where = "return string.format('%.3f %.3f %.3f', Ents[f:GetGUID()].Transform:GetWorldPosition())";
    EXPECT_EQ(Run(where), "4.000 2.000 0.000");
    EXPECT_EQ(Run("fo:SetOffset(150, 0, 0) fo:FollowSymbol(l, 'hand')"), "");
    EXPECT_EQ(Run(where), "4.000 0.000 0.000") << "a follow without an offset clears the one set";
    EXPECT_NE(luatest::FirstLine(Run("fo:FollowSymbol(0, 'hand', 1)")).find("number expected"), std::string::npos);
    EXPECT_EQ(Run("fo:StopFollowing() return fo:IsLeaderHidden()"), "false");
}

TEST_F(FollowerTest, AFollowerGoingAwayLetsItsLeaderGo)
{
    follower->FollowSymbol(leader->GetGUID(), HashedString("hand"), {});
    entity->Retire();
    EXPECT_TRUE(leader->GetFollowers().empty());
    Manager().PostUpdate();
    // The leader moving or going later must not reach the destroyed follower.
    leader->GetTransformComponent()->SetLocalPosition(1, 0, 0);
    leader->Retire();
    Manager().PostUpdate();
}

} // namespace
