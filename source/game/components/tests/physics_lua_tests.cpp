// The scripts' "Physics", "HitBox" and "Follower" classes through the Lua host, and collisions reaching the
// scripts once the step is done.

#include "component_test_support.h"

#include "game/components/physics_world.h"

#include <box2d/box2d.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

using componenttest::ComponentTest;
using testing::HasSubstr;

// Scripts run through Run, whose answer is the returned values joined with "|", floats written
// like "5.0", so one string comparison checks several values. A script error comes back as text
// starting with "error:", of which FirstLine keeps the message. Script globals outlive a Run, so a
// test creates e or p once and uses them in later calls.
class PhysicsLuaTest : public ComponentTest
{
protected:
    // Advances the whole simulation, not just the physics world. Contacts and retired entities are
    // looked at only after a call of this.
    void Tick() { mSimulation->Update(cSimulation::kTickSeconds, true, true); }
    // The guid must belong to a living entity, since the lookup is used without a null check. The
    // first entity a test creates has GUID 0.
    cPhysicsComponent* Physics(uint32_t guid) { return Manager().FindEntity(guid)->GetPhysicsComponent(); }
};

TEST_F(PhysicsLuaTest, AMotorForbidsSetVelUntilStoppedOrPaused)
{
    Run("e = TheSim:CreateEntity() e:AddTransform() p = e:AddPhysics() p:SetMass(1) p:SetCircle(1)");
    // Only x is given; the left out y and z count as 0.
    EXPECT_EQ(Run("p:SetMotorVel(5) return p:GetMotorVel()"), "5.0|0.0|0.0");
    EXPECT_EQ(Run("return p:HasMotorVel(), p:GetMotorSpeed()"), "true|5.0");
    // The message begins with the script's name and line, "test:1", the place of the call.
    EXPECT_EQ(luatest::FirstLine(Run("p:SetVel(1, 0, 0)")),
              "error: test:1: Cannot SetVel while motor is active. Call SetMotorVel(0) first.");
    EXPECT_EQ(luatest::FirstLine(Run("p:SetWorldVelocity(1, 0, 0)")),
              "error: test:1: Cannot SetWorldVelocity while motor is active. Call SetMotorVel(0) first.");
    // Pausing takes the motor out of force: HasMotorVel turns false and SetVel raises no error.
    EXPECT_EQ(Run("p:Pause() p:SetVel(1, 0, 0) return p:HasMotorVel()"), "false");
    // Stop stands between Resume and SetVel so that the velocity is accepted whether or not Resume
    // brings the motor back.
    EXPECT_EQ(Run("p:Resume() p:Stop() p:SetVel(2, 0, 0) return p:GetVel()"), "2.0|0.0|0.0");
}

TEST_F(PhysicsLuaTest, MasksCombineTheirArguments)
{
    Run("p = TheSim:CreateEntity():AddPhysics()");
    // The rows run in order on the same p, each starting from the mask the one before left: 1, 2
    // and 8 make 11, adding 4 makes 15, taking out 1 makes 14, and no arguments at all make 0. The
    // last row shows that the local mask leaves the group at 4.
    ExpectResults({
        {"p:SetCollisionMask(1, 2, 8) return p:GetCollisionMask()", "11.0"},
        {"p:CollidesWith(4) return p:GetCollisionMask()", "15.0"},
        {"p:ClearCollidesWith(1) return p:GetCollisionMask()", "14.0"},
        {"p:SetCollisionMask() return p:GetCollisionMask()", "0.0"},
        {"p:SetCollisionGroup(4) return p:GetCollisionGroup()", "4.0"},
        {"p:SetLocalCollisionMask(-1) return p:GetCollisionGroup()", "4.0"},
    });
}

TEST_F(PhysicsLuaTest, SizesShapesAndFlagsReadBack)
{
    Run("e = TheSim:CreateEntity() e:AddTransform() p = e:AddPhysics()");
    // The order of the rows matters. The point tests use the round line from the first row: x 1.9
    // is within the size of 2, while z 1.6 is past the depth of 1.5. Snapping is switched off
    // first so that the call without an argument, which means true, makes a visible change.
    ExpectResults({
        {"p:SetRoundLine(2) return p:GetSize(), p:GetDepth()", "2.0|1.5"},
        {"p:SetMass(3) return p:GetMass()", "3.0"},
        {"return p:IsPointInBody(1.9, 0, 0), p:IsPointInBody(0, 0, 1.6)", "true|false"},
        {"p:StartPassingThroughObjects() return p:CanPassThroughObjects()", "true"},
        {"p:StopPassingThroughObjects() return p:CanPassThroughObjects()", "false"},
        {"p:SetSnapToGround(false) return p:GetSnapToGround()", "false"},
        {"p:SetSnapToGround() return p:GetSnapToGround()", "true"},
    });
    // A number is refused although Lua itself would count 1 as true.
    EXPECT_THAT(luatest::FirstLine(Run("p:SetEnabled(1)")), HasSubstr("Expected boolean"));
    EXPECT_THAT(luatest::FirstLine(Run("p:SetCircle()")), HasSubstr("number expected"));
    // The and/or gives 1 if e.Transform held something and the GUID otherwise. "0" therefore shows
    // that Teleport raised no error and that the entity has no such field.
    EXPECT_EQ(Run("p:Teleport(3, 0, 4) return e.Transform and 1 or e:GetGUID()"), "0");
}

TEST_F(PhysicsLuaTest, CallbacksAreRegisteredInTheScriptsTable)
{
    Run("PhysicsCollisionCallbacks = {} p = TheSim:CreateEntity():AddPhysics()");
    // The table is keyed by GUID, and false is stored as a value of its own: the entry reads
    // "false", not "nil".
    EXPECT_EQ(Run("p:SetCollisionCallback(false) return PhysicsCollisionCallbacks[0]"), "false");
    // Sets the component's flag from C++ so that the nil registration below has something to
    // clear, whatever the false above did to it.
    Physics(0)->SetCollisionCallback(true);
    EXPECT_TRUE(Physics(0)->HasCollisionCallback());
    // Registering nil does two things: it removes the entry from the table and clears the
    // component's flag.
    EXPECT_EQ(Run("p:SetCollisionCallback(nil) return PhysicsCollisionCallbacks[0]"), "nil");
    EXPECT_FALSE(Physics(0)->HasCollisionCallback());
    // Without the table the registration fails with Lua's own indexing error instead of making a
    // new table.
    EXPECT_THAT(luatest::FirstLine(Run("PhysicsCollisionCallbacks = nil p:SetCollisionCallback(print)")),
                HasSubstr("attempt to index a nil value"));
}

// Two bodies that touch, with the scripts' collision entry point recording each call.
class CollisionTest : public PhysicsLuaTest
{
protected:
    // The circles have radius 0.6 and stand 1 apart, so they overlap by 0.2 and touch from the
    // first step on. Being the first two entities, they have GUIDs 0 and 1, which the tests rely
    // on when they compare pairs.
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        Run("PhysicsCollisionCallbacks = {}\n"
            "function Body(x) local e = TheSim:CreateEntity() e:AddTransform():SetPosition(x, 0, 0)\n"
            "  local p = e:AddPhysics() p:SetMass(1) p:SetCircle(0.6) p:SetCollisionMask(1) return e, p end\n"
            "ea, pa = Body(0) eb, pb = Body(1)");
    }
    // Reading empties the list, so each call gives only what was reported since the call before. A
    // result needed twice has to be kept in a variable.
    std::string Collisions() { return Run("local text = table.concat(collisions, ' ') collisions = {} return text"); }
    // The touching pair as the world's contact holds it: its first body's entity, then its second's.
    std::string TouchingPair()
    {
        // Box2D decides which body is the contact's first, so the order is read from the contact
        // and not assumed. The first touching contact is enough, as there are just two bodies.
        for (b2Contact* contact = mSimulation->GetPhysicsWorld()->GetWorld().GetContactList(); contact != nullptr;
             contact = contact->GetNext())
        {
            // Box2D keeps a contact as soon as the bounding boxes overlap; the shapes themselves
            // may still be apart.
            if (!contact->IsTouching())
                continue;
            // Both bodies belong to entities made by the script, so the result is used without a
            // null check.
            const cEntity* a = PhysicsBodyData::GetEntity(PhysicsBodyData::Of(contact->GetFixtureA()->GetBody()));
            const cEntity* b = PhysicsBodyData::GetEntity(PhysicsBodyData::Of(contact->GetFixtureB()->GetBody()));
            return std::to_string(a->GetGUID()) + "-" + std::to_string(b->GetGUID());
        }
        // Empty when nothing touches; callers have to check for it before they pick a body by the
        // pair.
        return "";
    }
};

TEST_F(CollisionTest, OnlyBodiesWithACallbackAreReportedAndAlwaysAsFirstThenSecond)
{
    // This step makes the contact, but no body has a callback yet, so nothing may be reported.
    Tick();
    EXPECT_EQ(Collisions(), "");
    // Only the contact's second body has a callback: its first body still comes first.
    const std::string pair = TouchingPair();
    // Stops here if nothing touches, since the choice of the body below would mean nothing then.
    ASSERT_TRUE(pair == "0-1" || pair == "1-0") << pair;
    // In "0-1" the second body is entity 1, which is pb; in "1-0" it is entity 0, which is pa.
    Run(pair == "0-1" ? "pb:SetCollisionCallback(true)" : "pa:SetCollisionCallback(true)");
    Tick();
    const std::string once = Collisions();
    EXPECT_EQ(once, pair);
    // Every touching pair every step.
    Tick();
    // The bodies were touching already, so this shows that a lasting contact is reported again,
    // and once per step rather than twice.
    EXPECT_EQ(Collisions(), once);
}

TEST_F(CollisionTest, AScriptAnsweringACollisionMayChangeOrRemoveBodies)
{
    // Replaces the recording function, so it has to append to the list itself. Box2D does not let
    // fixtures or bodies be made or destroyed while it steps; these calls depend on the report
    // coming after the step.
    Run("pa:SetCollisionCallback(true)\n"
        "function OnCollision(a, b)\n"
        "  collisions[#collisions + 1] = string.format('%d-%d', a, b)\n"
        "  pa:SetSize(3) pb:SetMass(0) pa:SetEnabled(false) pa:SetEnabled(true) eb:Retire()\n"
        "end");
    Tick();
    EXPECT_NE(Collisions(), "");
    // The list was emptied by the check above, so the final check covers both of these ticks. Body
    // a ends enabled, so the silence comes from b being gone.
    Tick();
    Tick();
    EXPECT_EQ(Collisions(), "") << "a retired entity takes part in no collision";
}

TEST_F(PhysicsLuaTest, HitBoxQueriesGiveTheFoundEntitiesTables)
{
    // Three circles of radius 1 stand at x 0, 3 and 5, sharing one hit group and the same hit
    // flags.
    Run("function HitBoxAt(x, z) local e = TheSim:CreateEntity() e:AddTransform():SetPosition(x, 0, z)\n"
        "  local h = e:AddHitBox() h:SetNonPhysicsCircle(1) h:SetHitGroup(1) h:SetHitFlags(1) return e, h end\n"
        "me, mine = HitBoxAt(0, 0) near, _ = HitBoxAt(3, 0) far, _ = HitBoxAt(5, 0)");
    Tick();
    // The circle round x 4 with radius 2 reaches the boxes at 3 and 5. The asker's own box at 0 is
    // 4 away, more than the 2 + 1 at which they would meet. rawequal shows that the results are
    // the very tables in Ents, not copies.
    EXPECT_EQ(Run("local found = mine:FindHitBoxesInCircle(4, 0, 2, 1)\n"
                  "return #found, rawequal(found[1], Ents[near:GetGUID()]), rawequal(found[2], Ents[far:GetGUID()])"),
              "2|true|true");
    // A search that finds nothing returns no value at all, not an empty table, so a script may not
    // take the length of the result unchecked.
    EXPECT_EQ(Run("return select('#', mine:FindHitBoxesInCircle(40, 0, 2, 1))"), "0");
    // The Lua method orders the corners; the component itself finds nothing for an inverted rectangle.
    EXPECT_EQ(Run("return #mine:FindHitBoxesInRect(6, 1, 2, -1, 1)"), "2");
    // Both circle searches are kept, the one that found nothing included: the second entry has x
    // 40 and radius 2.
    EXPECT_EQ(Run("local c = mine:GetHitCircles() return #c, c[2][1], c[2][3]"), "2|40.0|2.0");
    // The rectangle is kept with its corners in order: (6, 1) and (2, -1) became (2, -1) and (6,
    // 1).
    EXPECT_EQ(Run("local r = mine:GetHitRects() return #r, r[1][1], r[1][2], r[1][3], r[1][4]"),
              "1|2.0|-1.0|6.0|1.0");
    EXPECT_EQ(Run("return mine:GetSize(), mine:GetDepth(), mine:IsEnabled(), mine:IsInvincible()"),
              "1.0|1.0|true|false");
}

TEST_F(PhysicsLuaTest, HitBoxFlagsOfAnEntityOwnedElsewhereStayAsTheyAre)
{
    Run("e = TheSim:CreateEntity() h = e:AddHitBox()");
    cEntity* entity = Manager().FindEntity(0);
    // From here on another machine owns the entity, and the four setters below have no effect. The
    // values read back are those of a new hit box.
    Add<cNetworkComponent>(entity)->OnBecameRemote();
    Run("h:SetEnabled(false) h:SetInvincible(true) h:SetHitGroup(3) h:SetHitFlags(5)");
    EXPECT_EQ(Run("return h:IsEnabled(), h:IsInvincible(), h:GetHitGroup(), h:GetHitFlags()"), "true|false|0.0|0.0");
    // After these two calls the setters work again.
    entity->GetNetworkComponent()->SetTypeHostAuth();
    entity->GetNetworkComponent()->SetMinimalNetworking();
    // 0x1FF is 511 and reads back as 255, the most that eight bits hold.
    EXPECT_EQ(Run("h:SetHitGroup(0x1FF) return h:GetHitGroup()"), "255.0");
}

TEST_F(PhysicsLuaTest, MethodsOfARemovedEntityReportAndReturnNothing)
{
    Run("e = TheSim:CreateEntity() p = e:AddPhysics() h = e:AddHitBox() f = e:AddFollower() e:Retire()");
    // The entity is gone only after a tick; the script still holds its three component objects.
    Tick();
    // Drops anything logged so far, so that the count below covers just the three calls.
    zarntest::ClearCapturedLog();
    // select('#') tells no value from nil, which would count as 1.
    EXPECT_EQ(Run("return select('#', p:GetMass()), select('#', h:GetSize()), select('#', f:IsLeaderHidden())"),
              "0|0|0");
    // One report for each call, naming the GUID and the script line.
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference: GUID 0, test:1"), 3u);
}

} // namespace

namespace
{

// The methods scripts call for every entity every tick keep their object on the stack below the arguments:
// what they give back and every refusal read as they did with the object taken off first.
TEST_F(PhysicsLuaTest, TheEveryTickMethodsGiveTheirResultsAndRefuseBadCallsWordForWord)
{
    Run("e = TheSim:CreateEntity() t = e:AddTransform() p = e:AddPhysics() p:SetMass(1) p:SetCircle(1)");
    // The rows share one entity and build on each other. Calls with a dot pass the object as an
    // ordinary argument, surplus arguments are ignored, and a string holding a number is accepted.
    // The rotation goes back to 0 before SetWorldVelocity, because only then do world and local
    // velocity agree. The last row leaves the body at rest for the check at the end.
    ExpectResults({
        {"t:SetPosition(1, 0, 2) return t:GetWorldPosition()", "1.0|0.0|2.0"},
        {"return Transform.GetWorldPosition(t, 'unused')", "1.0|0.0|2.0"},
        {"t:SetRotation(90) return string.format('%.1f', t:GetRotation())", "90.0"},
        {"Transform.SetRotation(t, '-45') return string.format('%.1f', t:GetRotation())", "-45.0"},
        {"p:SetVel(1, 0, -2) return p:GetVel()", "1.0|0.0|-2.0"},
        {"Physics.SetVel(p, 3, 0, 0.5, 'unused') return p:GetVel()", "3.0|0.0|0.5"},
        {"t:SetRotation(0) p:SetWorldVelocity(-1, 0, 4) return p:GetVel()", "-1.0|0.0|4.0"},
        {"p:SetVel(0, 0, 0) return p:GetVel()", "0.0|0.0|0.0"},
    });
    // The argument numbers follow from the object not being counted. In a colon call Lua takes one
    // off the number to allow for self, so a bad first argument is reported as "bad self" and a
    // bad second one as #1. In a dot call nothing is taken off, so the same first argument is #1.
    // An object of the wrong type is also reported as #1.
    const std::pair<const char*, const char*> refused[] = {
        {"p:SetVel('x', 0, 0)", "calling 'SetVel' on bad self (number expected, got string)"},
        {"p:SetVel(1, {}, 0)", "bad argument #1 to 'SetVel' (number expected, got table)"},
        {"p:SetVel(1, 0)", "bad argument #2 to 'SetVel' (number expected, got no value)"},
        {"p:SetVel()", "calling 'SetVel' on bad self (number expected, got no value)"},
        {"Physics.SetVel(p, 'x', 0, 0)", "bad argument #1 to 'SetVel' (number expected, got string)"},
        {"Physics.SetVel(p, 1, 0, nil)", "bad argument #3 to 'SetVel' (number expected, got nil)"},
        {"Physics.SetVel(t, 1, 0, 0)", "bad argument #1 to 'SetVel' (Physics expected, got Transform)"},
        {"p:SetWorldVelocity(1, 0, 'z')", "bad argument #2 to 'SetWorldVelocity' (number expected, got string)"},
        {"Physics.SetWorldVelocity(1, 0, 0)", "bad argument #1 to 'SetWorldVelocity' (Physics expected, got number)"},
        {"t:SetRotation()", "calling 'SetRotation' on bad self (number expected, got no value)"},
        {"t:SetRotation(true)", "calling 'SetRotation' on bad self (number expected, got boolean)"},
        {"Transform.SetRotation(t, {})", "bad argument #1 to 'SetRotation' (number expected, got table)"},
        {"Transform.SetRotation(p, 1)", "bad argument #1 to 'SetRotation' (Transform expected, got Physics)"},
        {"return Transform.GetWorldPosition(p)",
         "bad argument #1 to 'GetWorldPosition' (Transform expected, got Physics)"},
        {"return Transform.GetWorldPosition()",
         "bad argument #1 to 'GetWorldPosition' (Transform expected, got no value)"},
    };
    for (const auto& [code, expected] : refused)
        EXPECT_EQ(luatest::FirstLine(Run(code)), std::string("error: test:1: ") + expected) << code;
    // Nothing refused moved the body.
    EXPECT_EQ(Run("return p:GetVel()"), "0.0|0.0|0.0");
}

} // namespace
