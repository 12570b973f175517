// The sound follows the world's view: each frame the world hands the view of viewport 0's
// camera (or, without viewports, its camera context's current camera) to the sound layer's
// listener, unless its flags keep the listener still, and that camera is the display's. A
// looping tone plays at a fixed point on the real sound device; moving the camera past it
// swaps the side its voice pans to.

#include "display/views/views.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/display_context.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "media/sound/samples.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_voices.h"
#include "program/sound_port.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/sound_session.h"
#include "support/sound_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;

constexpr uint32_t kListenerToneHash = 0x50F70114u;
// The tone sits 20 units along x, heard from 10 to 30 units. From the origin it is on the
// camera's right, from x = 35 on its left, both beyond a quarter of the range, so fully
// panned (255 x the camera-space x over the distance). The level factor is 255 - trunc(255 t)
// with t = (d - 10) / 20: 128 at 20 units, 192 at 15.
constexpr Vector3 kTonePosition = {20.0f, 0.0f, 0.0f, 1.0f};
constexpr float kToneNear = 10.0f;
constexpr float kToneFar = 30.0f;
constexpr float kMovedTo = 35.0f;
constexpr int kRightPan = 255;
constexpr int kLeftPan = -255;
constexpr int kTwentyAway = 128;
constexpr int kFifteenAway = 192;

// Where the followed camera stands; it looks down +z with x to its right.
void PlaceListenerCamera(CQCamera* camera, float x)
{
    camera->OwnTransform().position = {x, 0.0f, 0.0f, 1.0f};
    camera->OwnTransform().rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    camera->flags |= kCameraViewDirty;
}

struct ListenerFollowCase {
    const char* name;
    bool viewports;      // viewport 0 shows a camera of its own; the context's stands elsewhere
    uint32_t worldFlags;
    int panAfter;        // once the followed camera has moved to x = 35 (the display's camera)
    int levelAfter;      // the distance is the listener's
};

void PrintTo(const ListenerFollowCase& c, std::ostream* os)
{
    *os << c.name;
}

// The sound layer reads the display's camera as the program wires it (the pan comes from the
// display camera's view, the distance from the listener); the display's camera is put back.
class WorldListener : public ::testing::TestWithParam<ListenerFollowCase> {
protected:
    void SetUp() override
    {
        previousSource_ = bsSetCameraSource(ReadDisplayCameraForSound);
        bMatrixInverseAffineUnchecked(&displayCamera_, bdGetViewMatrix());
    }
    void TearDown() override
    {
        bdSetCameraMatrix(displayCamera_);
        bsSetCameraSource(previousSource_);
        bsResetListener();
    }

    BehaviourFixture fixture_{16};
    bsCameraSource previousSource_ = nullptr;
    Matrix44 displayCamera_{};
};

TEST_P(WorldListener, TheVoicePansToTheSideTheFollowedCameraSeesItOn)
{
    const ListenerFollowCase& c = GetParam();
    test_support::SoundSession session;
    ASSERT_NE(bsDeviceReady(), 0) << "the sound device opens under Wine";
    test_support::StoredSample tone = test_support::ToneSample(440.0, 22050, 2205, 1, 16, 0.1);
    tone.flags = kPlayLoop;
    test_support::Bytes record = test_support::SampleRecord(tone);
    int registerFlag = 1;
    bkResource* loaded =
        bLoadSampleByCRC(nullptr, nullptr, kListenerToneHash, &registerFlag, record.data(), uint32_t(record.size()));
    ASSERT_NE(loaded, nullptr);
    const auto* sample = reinterpret_cast<const bsSample*>(loaded);

    test_support::TestWorld world;
    world.worldFlags |= c.worldFlags | kWorldUpdateHalted;
    world.SetLoadState(kWorldLoadRunning);
    CQSector* sector = world.MakeSector("World", 1);
    world.cameraContext = new CQCameraContext;
    auto* contextCamera = new CQCamera("CQCamera", kCameraPlainFlags);
    world.cameraContext->AddCamera(contextCamera);
    world.cameraContext->SetCamera(contextCamera, 0, 1.0f);
    CQWorldNode* node = nullptr;
    CQBehaviourCamera* shown = nullptr;
    if (c.viewports) {
        world.displayContext = new CQDisplayContext;
        world.EnableViewport(0);
        node = AddTopLevelNode(sector, kNodeEnabled);
        shown = new CQBehaviourCamera(nullptr);
        node->AddBehaviour(shown);
        if (shown->camera == nullptr)
            shown->camera = new CQCamera("CQCamera", kCameraPlainFlags);
        world.SetCamera(shown, 0);
        PlaceListenerCamera(contextCamera, 40.0f);
    }
    CQCamera* followed = c.viewports ? shown->camera : contextCamera;
    PlaceListenerCamera(followed, 0.0f);
    // Where the listener is when the world does not move it: at the origin.
    const Matrix44 origin = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    bsSetListener(&origin);

    const int voice = bsStartSampleFollowing(sample, &kTonePosition, 255, 0, 0, nullptr, nullptr, kToneNear, kToneFar);
    ASSERT_GE(voice, 0);
    world.Update();
    bsUpdate();
    ASSERT_EQ(bsGetVoiceState(voice), 1) << "the tone loops on";
    EXPECT_EQ(bsGetVoice(voice)->pan, kRightPan);
    EXPECT_EQ(bsGetVoice(voice)->distanceFactor, kTwentyAway);

    PlaceListenerCamera(followed, kMovedTo);
    world.Update();
    bsUpdate();
    EXPECT_EQ(bsGetVoice(voice)->pan, c.panAfter);
    EXPECT_EQ(bsGetVoice(voice)->distanceFactor, c.levelAfter);
    EXPECT_EQ(bsListenerFollowsCamera(), 0) << "the listener takes the world's view, not the display's";
    EXPECT_NEAR(bsGetListenerPosition().x, (c.worldFlags & kWorldListenerStays) != 0 ? 0.0f : kMovedTo, 1e-4f);

    bsStopVoice(voice);
    if (c.viewports) {
        world.SetCamera(nullptr, 0);
        world.ReleaseViewports();
        node->Release();
    }
    world.cameraContext->RemoveCamera(contextCamera);
    contextCamera->Release();
    bReleaseSample(loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldListener,
    ::testing::Values(ListenerFollowCase{"ContextCameraWithoutViewports", false, 0, kLeftPan, kFifteenAway},
                      ListenerFollowCase{"ViewportZeroOverTheContextsCamera", true, 0, kLeftPan, kFifteenAway},
                      ListenerFollowCase{"ListenerStaysWithItsFlag", false, kWorldListenerStays, kLeftPan,
                                         kTwentyAway}),
    test_support::CaseNameFrom(&ListenerFollowCase::name));

} // namespace
