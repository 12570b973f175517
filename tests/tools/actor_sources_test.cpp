// Actor sources compiled by the actor writer with their vertex format and material, packed as
// the build packs them and loaded by the actor library with the display open: the bones come
// back with their parents and rest transforms, each mesh hangs on its bone, and the library's
// samplers give the keyed pose at a key's frame and the blend between two keys. The characters
// the build compiles into packages\WendralCharacters.pc load the same way, share one skeleton
// and show their own colours on the device.

#include "tools/content_case.h"
#include "tools/packed_models.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_draw.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/keyframes.h"
#include "engine/animation/node_mesh_draw.h"
#include "maths/quaternion.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/actor_ptr.h"
#include "support/actor_source.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/material_source.h"
#include "support/memory_system.h"
#include "support/model_source.h"
#include "support/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace content_tests {
namespace {

constexpr int kActorViewSize = 64;
// Keys are 16-bit steps over each bone's range: half a step of the ranges below, with room.
constexpr float kActorPoseTolerance = 2e-4f;

// An actor source with its format and material, compiled and packed.
PackedModels ActorContent(const std::string& actorText)
{
    return PackedModels(
        {{"plain.vertexformat", "kind 0\n"}, {"flat.material", "technique 0\npass\n"}, {"hero.actor", actorText}});
}

const ActorDataNode* NodeNamed(const ActorData* data, const char* name)
{
    for (int i = 0; i < data->nodeCount; ++i)
        if (data->nodeTable[i]->nameKey == HashName(name))
            return data->nodeTable[i];
    return nullptr;
}

// One bone's expected pose in one animation at a frame (whole, or with a fraction between two).
struct PoseCheck {
    const char* anim;
    const char* bone;
    float frame;        // frames from the animation's start
    float position[3];
    float orientation[4];  // x, y, z, w
};

struct ActorSourceCase {
    const char* name;
    const char* text;
    std::vector<std::pair<const char*, const char*>> bones;  // name and parent ("" for none)
    std::vector<const char*> meshBones;                     // the bones a mesh node hangs on
    std::vector<const char*> anims;                         // in timeline order
    std::vector<PoseCheck> poses;
};
void PrintTo(const ActorSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActorSource : public ::testing::TestWithParam<ActorSourceCase> {};

const float kHalfTurn = 0.70710678f;  // sin and cos of 45 degrees

TEST_P(ActorSource, LoadsItsBonesMeshesAndKeyedPoses)
{
    const ActorSourceCase& c = GetParam();
    const PackedModels content = ActorContent(c.text);
    ASSERT_FALSE(content.Bytes().empty()) << content.Error();
    WithActorLoaders(kActorViewSize, [&](test_support::DisplayPackages& packages) {
        ASSERT_NE(packages.Load(content.Bytes(), "hero.pc"), nullptr);
        bkResource* resource = bkFindResource(test_support::PackedNameHash("hero"), kActrResourceType, 0);
        ASSERT_NE(resource, nullptr);
        const ActorData* data = bActorDataOf(resource);
        ASSERT_EQ(data->nodeCount, int(c.bones.size() + c.meshBones.size()));
        for (const auto& [bone, parent] : c.bones) {
            SCOPED_TRACE(bone);
            const ActorDataNode* node = NodeNamed(data, bone);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->kind, kNodeKindBone);
            if (*parent == '\0')
                EXPECT_EQ(node->parent, nullptr);
            else
                EXPECT_EQ(node->parent, NodeNamed(data, parent));
        }
        for (const char* bone : c.meshBones) {
            SCOPED_TRACE(std::string("mesh of ") + bone);
            const ActorDataNode* node = NodeNamed(data, (std::string(bone) + "_mesh").c_str());
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->kind, kNodeKindMesh);
            EXPECT_EQ(node->parent, NodeNamed(data, bone));
            EXPECT_NE(node->mesh, nullptr);
        }
        ASSERT_EQ(data->animCount, c.anims.size());
        KeyTime previousEnd = -1;
        for (const char* name : c.anims) {
            const ActorAnim* anim = bFindActorAnim(data, HashName(name));
            ASSERT_NE(anim, nullptr) << name;
            // Each animation on frames of its own, so that a frame names one animation.
            EXPECT_GT(anim->firstFrame, previousEnd) << name;
            previousEnd = anim->lastFrame;
        }
        for (const PoseCheck& p : c.poses) {
            SCOPED_TRACE(std::string(p.anim) + " " + p.bone + " at " +
                         std::to_string(p.frame));
            const ActorDataNode* node = NodeNamed(data, p.bone);
            ASSERT_NE(node, nullptr);
            Vector3 position = {};
            Quaternion orientation = {};
            const ActorAnim* anim = bFindActorAnim(data, HashName(p.anim));
            ASSERT_NE(anim, nullptr);
            const KeyTime time = anim->firstFrame + KeyTime(std::lround(p.frame * float(kKeyTimeFrame)));
            EXPECT_EQ(bFindActorAnimAtFrame(data, time), anim);
            ASSERT_EQ(bSampleNodePosition(&position, anim, node, time), 1);
            ASSERT_EQ(bSampleNodeOrientation(&orientation, anim, node, time), 1);
            EXPECT_NEAR(position.x, p.position[0], kActorPoseTolerance);
            EXPECT_NEAR(position.y, p.position[1], kActorPoseTolerance);
            EXPECT_NEAR(position.z, p.position[2], kActorPoseTolerance);
            // The library's arc weights are close to, not exactly, unit: the turn is compared by
            // its direction. q and -q are one turn.
            const float length = std::sqrt(orientation.x * orientation.x + orientation.y * orientation.y +
                                           orientation.z * orientation.z + orientation.w * orientation.w);
            ASSERT_NEAR(length, 1.0f, 1e-2f);
            orientation = {orientation.x / length, orientation.y / length, orientation.z / length,
                           orientation.w / length};
            const float sign = orientation.x * p.orientation[0] + orientation.y * p.orientation[1] +
                                       orientation.z * p.orientation[2] + orientation.w * p.orientation[3] <
                                   0.0f
                                   ? -1.0f
                                   : 1.0f;
            EXPECT_NEAR(sign * orientation.x, p.orientation[0], kActorPoseTolerance);
            EXPECT_NEAR(sign * orientation.y, p.orientation[1], kActorPoseTolerance);
            EXPECT_NEAR(sign * orientation.z, p.orientation[2], kActorPoseTolerance);
            EXPECT_NEAR(sign * orientation.w, p.orientation[3], kActorPoseTolerance);
        }
    });
}

const float kSin22 = 0.38268343f, kCos22 = 0.92387953f;  // half of 45 degrees

INSTANTIATE_TEST_SUITE_P(
    Table, ActorSource,
    ::testing::Values(
        ActorSourceCase{"RestPoseOfAChainHeldByAnAnimationOfNoKeys",
                        "format plain\nbone root - 0 0 0\nbone arm root 1 2 3 0 90 0\nbone hand arm 0 -1 0\n"
                        "mesh hand\nmaterial flat\nbox 0 0 0 1 1 1\nanim Still 1\n",
                        {{"root", ""}, {"arm", "root"}, {"hand", "arm"}},
                        {"hand"},
                        {"Still"},
                        {PoseCheck{"Still", "arm", 0, {1, 2, 3}, {0, kHalfTurn, 0, kHalfTurn}},
                         PoseCheck{"Still", "arm", 1, {1, 2, 3}, {0, kHalfTurn, 0, kHalfTurn}},
                         PoseCheck{"Still", "hand", 0, {0, -1, 0}, {0, 0, 0, 1}}}},
        ActorSourceCase{"MoveKeysAtAndBetweenTheirFrames",
                        "format plain\nbone root - 0 0 0\nbone arm root 1 0 0\nmesh arm\nmaterial flat\n"
                        "box 0 0 0 1 1 1\nanim Reach 10\nkey arm 0 move 0 0 0\nkey arm 10 move 2 0 -4\n",
                        {{"root", ""}, {"arm", "root"}},
                        {"arm"},
                        {"Reach"},
                        {PoseCheck{"Reach", "arm", 0, {1, 0, 0}, {0, 0, 0, 1}},
                         PoseCheck{"Reach", "arm", 10, {3, 0, -4}, {0, 0, 0, 1}},
                         PoseCheck{"Reach", "arm", 5, {2, 0, -2}, {0, 0, 0, 1}},
                         PoseCheck{"Reach", "arm", 2.5f, {1.5f, 0, -1}, {0, 0, 0, 1}}}},
        ActorSourceCase{"TurnKeysSlerpBetweenTheirFrames",
                        "format plain\nbone root - 0 0 0\nmesh root\nmaterial flat\nbox 0 0 0 1 1 1\n"
                        "anim Spin 20\nkey root 0 turn 0 0 0\nkey root 20 turn 0 90 0\n",
                        {{"root", ""}},
                        {"root"},
                        {"Spin"},
                        {PoseCheck{"Spin", "root", 20, {0, 0, 0}, {0, kHalfTurn, 0, kHalfTurn}},
                         PoseCheck{"Spin", "root", 10, {0, 0, 0}, {0, kSin22, 0, kCos22}}}},
        ActorSourceCase{"TheSecondAnimationKeepsItsOwnKeysAndUnkeyedBonesRest",
                        "format plain\nbone root - 0 0 0\nbone head root 0 1 0 0 0 90\nmesh head\nmaterial flat\n"
                        "box 0 0 0 1 1 1\nanim Nod 8\nkey head 0 move 0 0 0\nkey head 8 move 0 0.5 0\n"
                        "anim Sway 8\nkey root 0 move 0 0 0\nkey root 8 move -1 0 0\n",
                        {{"root", ""}, {"head", "root"}},
                        {"head"},
                        {"Nod", "Sway"},
                        {PoseCheck{"Nod", "head", 8, {0, 1.5f, 0}, {0, 0, kHalfTurn, kHalfTurn}},
                         PoseCheck{"Sway", "root", 8, {-1, 0, 0}, {0, 0, 0, 1}},
                         PoseCheck{"Sway", "head", 4, {0, 1, 0}, {0, 0, kHalfTurn, kHalfTurn}},
                         PoseCheck{"Nod", "root", 4, {0, 0, 0}, {0, 0, 0, 1}}}},
        ActorSourceCase{"AKeyTurnsFromTheRestTurn",
                        "format plain\nbone root - 0 0 0 90 0 0\nmesh root\nmaterial flat\nbox 0 0 0 1 1 1\n"
                        "anim Roll 4\nkey root 4 turn -90 0 0\n",
                        {{"root", ""}},
                        {"root"},
                        {"Roll"},
                        {PoseCheck{"Roll", "root", 4, {0, 0, 0}, {0, 0, 0, 1}},
                         PoseCheck{"Roll", "root", 0, {0, 0, 0}, {0, 0, 0, 1}}}},
        // A quarter turn about x then one about z is (1/2, -1/2, 1/2, 1/2); a quarter about z
        // then one about x is (1/2, 1/2, 1/2, 1/2): the orders tell the two apart.
        ActorSourceCase{"TurnsComposeAboutXThenYThenZAndKeysAfterTheRest",
                        "format plain\nbone root - 0 0 0 90 0 90\nbone arm root 0 0 0 0 0 90\nmesh arm\n"
                        "material flat\nbox 0 0 0 1 1 1\nanim Lift 2\nkey arm 0 turn 90 0 0\n",
                        {{"root", ""}, {"arm", "root"}},
                        {"arm"},
                        {"Lift"},
                        {PoseCheck{"Lift", "root", 1, {0, 0, 0}, {0.5f, -0.5f, 0.5f, 0.5f}},
                         PoseCheck{"Lift", "arm", 1, {0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}}}}),
    test_support::CaseNameFrom(&ActorSourceCase::name));

// An arm hung on a root bone, swung from the right of the view to its left by its one
// animation: the actor made from the data, posed by the library at a frame, its nodes updated
// and its meshes drawn, shows the arm's colour where that frame puts it.
struct ActorDrawCase {
    const char* name;
    float frame;      // of "Swing"
    int armColumn;                  // where the arm shows on the view's middle row
    std::vector<int> clearColumns;  // where the clear colour shows
};
void PrintTo(const ActorDrawCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActorSourceDraw : public ::testing::TestWithParam<ActorDrawCase> {};

constexpr uint32_t kActorClear = 0xFF202020;
constexpr uint32_t kActorArmColour = 0xFF20A0E0;
// The arm's box, 2 units wide at 3 units from the middle and 15 from the camera, lies about
// 12 texels from the view's centre.
constexpr int kArmRight = kActorViewSize / 2 + 12;
constexpr int kArmLeft = kActorViewSize / 2 - 12;

const char kSwingingArm[] =
    "format plain\n"
    "bone root - 0 0 5\n"
    "bone arm root 3 0 0\n"
    "mesh arm\nmaterial flat\ncolour 20A0E0\nbox 0 0 0 2 2 2\n"
    "anim Swing 10\nkey arm 0 move 0 0 0\nkey arm 10 move -6 0 0\n";

TEST_P(ActorSourceDraw, ShowsTheArmWhereThePoseAtTheFramePutsIt)
{
    const ActorDrawCase& c = GetParam();
    const PackedModels content = ActorContent(kSwingingArm);
    ASSERT_FALSE(content.Bytes().empty()) << content.Error();
    WithActorLoaders(kActorViewSize, [&](test_support::DisplayPackages& packages) {
        ASSERT_NE(packages.Load(content.Bytes(), "hero.pc"), nullptr);
        bkResource* resource = bkFindResource(test_support::PackedNameHash("hero"), kActrResourceType, 0);
        ASSERT_NE(resource, nullptr);
        ActorData* data = bActorDataOf(resource);
        const ActorAnim* swing = bFindActorAnim(data, HashName("Swing"));
        ASSERT_NE(swing, nullptr);
        test_support::ActorPtr actor(bCreateActor(nullptr, data, 1, 0, 0, 0));
        ASSERT_NE(actor, nullptr);
        bSetActorPose(actor.get(), data, swing->firstFrame + KeyTime(std::lround(c.frame * float(kKeyTimeFrame))));
        bUpdateActorNodes(actor.get());

        // Looking along +z from z = -10.
        bdSetCameraMatrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}});
        bdSetNearFarPlanes(1.0f, 100.0f);
        ASSERT_EQ(bdSetFieldOfView(1.0f, 1.0f), 1);
        bdSetRenderMode(kRenderMode3D, 1);
        const int cull = bdGetRenderState(kRsCullMode);
        bdSetRenderState(kRsCullMode, 1, 0);
        bdClear(0x20, 0x20, 0x20, 255, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        ActorDrawRequest request = kDefaultDrawRequest;
        EXPECT_NE(bDrawActorNodeMeshes(actor->nodes, actor.get(), &request), 0);
        bdEndFrame();
        bdSetRenderState(kRsCullMode, cull, 0);
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_EQ(p.width, kActorViewSize);
        const int middle = kActorViewSize / 2;
        EXPECT_TRUE(test_support::PixelNear(p.At(c.armColumn, middle), kActorArmColour));
        for (int column : c.clearColumns)
            EXPECT_TRUE(test_support::PixelNear(p.At(column, middle), kActorClear)) << "column " << column;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ActorSourceDraw,
    ::testing::Values(ActorDrawCase{"AtRestOnTheRight", 0, kArmRight, {kArmLeft, kActorViewSize / 2}},
                      ActorDrawCase{"AtTheLastKeyOnTheLeft", 10, kArmLeft, {kArmRight, kActorViewSize / 2}},
                      ActorDrawCase{"HalfwayInTheMiddle", 5, kActorViewSize / 2, {kArmLeft, kArmRight}}),
    test_support::CaseNameFrom(&ActorDrawCase::name));

// The characters of the built package: four actors of one skeleton and one set of animations,
// each body drawn in its own colour.
struct CharacterCase {
    const char* name;
    const char* record;
    uint32_t bodyColour;
};
void PrintTo(const CharacterCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltCharacter : public ::testing::TestWithParam<CharacterCase> {};

// The bones the animations key, with their parents: every character has them all.
const std::pair<const char*, const char*> kCharacterBones[] = {
    {"root", ""}, {"body", "root"}, {"head", "body"}, {"arm_l", "body"}, {"arm_r", "body"}, {"legs", "body"}};
const char* const kPlayerAnimations[] = {"Fly", "Attach", "Bounce", "Stunned", "Killed", "Spawn"};

TEST_P(BuiltCharacter, LoadsOnThePlayersBonesAndShowsItsColour)
{
    const CharacterCase& c = GetParam();
    const std::string text =
        test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\WendralCharacters.pc");
    ASSERT_FALSE(text.empty()) << "the build writes packages\\WendralCharacters.pc";
    const test_support::Bytes package(text.begin(), text.end());
    WithActorLoaders(kActorViewSize, [&](test_support::DisplayPackages& packages) {
        ASSERT_NE(packages.Load(package, "WendralCharacters.pc"), nullptr);
        // A prop asks for its model by the folded hash of the name.
        bkResource* resource = bkFindResource(HashName(c.record), kActrResourceType, 0);
        ASSERT_NE(resource, nullptr) << c.record;
        ActorData* data = bActorDataOf(resource);
        for (const auto& [bone, parent] : kCharacterBones) {
            SCOPED_TRACE(bone);
            const ActorDataNode* node = NodeNamed(data, bone);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->kind, kNodeKindBone);
            EXPECT_EQ(node->parent, *parent == '\0' ? nullptr : NodeNamed(data, parent));
        }
        EXPECT_EQ(data->animCount, std::size(kPlayerAnimations));
        for (const char* name : kPlayerAnimations)
            EXPECT_NE(bFindActorAnim(data, HashName(name)), nullptr) << name;

        test_support::ActorPtr actor(bCreateActor(nullptr, data, 1, 0, 0, 0));
        ASSERT_NE(actor, nullptr);
        bUpdateActorNodes(actor.get());
        // Looking along +z at the body's middle (on the root) from 250 units in front of it.
        bdSetCameraMatrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -250, 1}}});
        bdSetNearFarPlanes(10.0f, 1000.0f);
        ASSERT_EQ(bdSetFieldOfView(1.0f, 1.0f), 1);
        bdSetRenderMode(kRenderMode3D, 1);
        const int cull = bdGetRenderState(kRsCullMode);
        bdSetRenderState(kRsCullMode, 1, 0);
        bdClear(0x20, 0x20, 0x20, 255, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        ActorDrawRequest request = kDefaultDrawRequest;
        EXPECT_NE(bDrawActorNodeMeshes(actor->nodes, actor.get(), &request), 0);
        bdEndFrame();
        bdSetRenderState(kRsCullMode, cull, 0);
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_EQ(p.width, kActorViewSize);
        EXPECT_TRUE(test_support::PixelNear(p.At(kActorViewSize / 2, kActorViewSize / 2), c.bodyColour));
        EXPECT_TRUE(test_support::PixelNear(p.At(1, 1), kActorClear));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Characters, BuiltCharacter,
    ::testing::Values(CharacterCase{"Amber", "Characters\\WendralPlayer", 0xFFE09020},
                      CharacterCase{"Teal", "Characters\\WendralPlayerTeal", 0xFF20B0A0},
                      CharacterCase{"Violet", "Characters\\WendralPlayerViolet", 0xFF9040D0},
                      CharacterCase{"Lime", "Characters\\WendralPlayerLime", 0xFF80C020}),
    test_support::CaseNameFrom(&CharacterCase::name));

} // namespace
} // namespace content_tests
