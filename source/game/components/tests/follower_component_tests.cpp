// The Follower component: following a leader's symbol, hiding while it is not shown or the leader is gone,
// moving with the leader (through a body when the follower has one), and letting the leader go.

#include "component_test_support.h"

#include "game/components/particle_emitter_component.h"
#include "game/render/scene_graph_node.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

using componenttest::ComponentTest;

class FollowerTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        // GUID 0 stands for no leader: the first entity can lead nobody.
        NewEntity();
        leader = NewEntity();
        Add<cTransformComponent>(leader)->SetLocalPosition(10, 0, 0);
        leaderAnim = Add<cAnimStateComponent>(leader);
        leaderAnim->mShownSymbols.push_back(HashedString("hand").GetHash());
        entity = NewEntity();
        Add<cTransformComponent>(entity);
        follower = Add<cFollowerComponent>(entity);
    }

    cEntity* leader = nullptr;
    cAnimStateComponent* leaderAnim = nullptr;
    cEntity* entity = nullptr;
    cFollowerComponent* follower = nullptr;
};

TEST_F(FollowerTest, AFollowerStandsAtItsLeadersSymbolAndMovesWithIt)
{
    follower->FollowSymbol(leader->GetGUID(), HashedString("hand"), {0, 1, 0});
    EXPECT_EQ(follower->GetLeader(), leader);
    EXPECT_EQ(leader->GetFollowers(), std::vector<cFollowerComponent*>{follower});
    EXPECT_EQ(entity->GetCachedWorldPosition(), zarn::Vector3(10, 1, 0));
    EXPECT_FALSE(follower->IsLeaderHidden());

    // The leader's move moves it at once.
    leader->GetTransformComponent()->SetLocalPosition(12, 0, 3);
    EXPECT_EQ(entity->GetCachedWorldPosition(), zarn::Vector3(12, 1, 3));
    follower->SetOffset({0, 2, 0});
    follower->PostUpdate();
    EXPECT_EQ(entity->GetCachedWorldPosition(), zarn::Vector3(12, 2, 3));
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
    EXPECT_EQ(ownAnim->mFollowedSymbol, 0u);
    EXPECT_TRUE(ownAnim->mNodeFollowerAttached);

    // Stopping shows it again where it stands and forgets the offset.
    follower->FollowSymbol(leader->GetGUID(), HashedString("hand"), {1, 1, 1});
    EXPECT_EQ(ownAnim->mFollowedSymbol, HashedString("hand").GetHash());
    follower->StopFollowing();
    EXPECT_FALSE(follower->IsLeaderHidden());
    EXPECT_FALSE(emitter->IsFollowSymbolHidden());
    EXPECT_FALSE(entity->GetWorldNode()->mHidden);
    EXPECT_EQ(follower->GetOffset(), zarn::Vector3(0, 0, 0));
    EXPECT_EQ(follower->GetLeader(), nullptr);
    EXPECT_TRUE(leader->GetFollowers().empty());
    EXPECT_EQ(ownAnim->mFollowedSymbol, 0u);
    EXPECT_FALSE(ownAnim->mNodeFollowerAttached);
    EXPECT_EQ(entity->GetCachedWorldPosition(), zarn::Vector3(11, 1, 1));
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
    Add<cAnimStateComponent>(newcomer)->mShownSymbols.push_back(HashedString("hand").GetHash());
    follower->PostUpdate();
    EXPECT_EQ(follower->GetLeader(), newcomer);
    EXPECT_FALSE(follower->IsLeaderHidden());
    EXPECT_EQ(entity->GetCachedWorldPosition(), zarn::Vector3(-4, 0, 0));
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

TEST_F(FollowerTest, AParentFollowingItsChildDoesNotMoveForever)
{
    // Through the hierarchy the loop is only found while placing: each placement stops where it began.
    entity->SetParent(leader, -1);
    cFollowerComponent* parentFollows = Add<cFollowerComponent>(leader);
    Add<cAnimStateComponent>(entity)->mShownSymbols.push_back(HashedString("hand").GetHash());
    follower->StopFollowing();
    parentFollows->FollowSymbol(entity->GetGUID(), HashedString("hand"), {1, 0, 0});
    leader->GetTransformComponent()->SetLocalPosition(3, 0, 0);
    SUCCEED();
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
