// The dynamic light read from its node's creation record: the colour, flags, period and kind
// with its parameters, the bounds always written (a directional light without a range reaches
// as far as a float does), no projector, and a kind outside 1 to 3 or a parameter that is not
// finite building no light with one message.

#include "display/device/device_lights.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

struct EntityLightCase {
    const char* name;
    int32_t kind;
    float attenuation;
    float range;
    uint32_t builtKind;
    float radius;  // 0: none written
    int messages;  // from the light
};

void PrintTo(const EntityLightCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightFromEntityRecord : public ::testing::TestWithParam<EntityLightCase> {
protected:
    LightFromEntityRecord() : fixture_(16)
    {
        bInitLights();
        sector_ = world_.MakeSector("Entity lights", 1);
    }
    ~LightFromEntityRecord() override { bInitLights(); }

    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
};

TEST_P(LightFromEntityRecord, TheRecordsSettingsBuildTheLightAndAlwaysWriteItsBounds)
{
    const EntityLightCase& c = GetParam();
    // Fixed bounds: the stream's reading would leave them, the record's does not.
    CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown | kNodeFixedBounds, 0);
    node->Radius() = 1.0f;
    auto* light = new DynamicLight(node);
    node->AddBehaviour(light);
    LightCreationRecord record;
    record.rgb[0] = 10;
    record.rgb[1] = 20;
    record.rgb[2] = 30;
    record.updatePeriod = 3;
    record.kind = c.kind;
    record.attenuation = c.attenuation;
    record.range = c.range;
    record.areaOfEffectHash = 0xAE0F0001;
    record.flags = kLightOwnRoomOnly | kLightPriority;
    test_support::MessageCapture messages;
    light->ReadEntityData(&record, 0);
    // The light's own messages (the light port's stand-in may say once that it did nothing).
    EXPECT_EQ(messages.CountStartingWith("DynamicLight::"), c.messages);
    EXPECT_EQ(light->lightKind, c.builtKind);
    EXPECT_EQ(light->updatePeriod, 3);
    EXPECT_EQ(light->areaOfEffectHash, 0xAE0F0001u);
    EXPECT_EQ(light->lightFlags, kLightOwnRoomOnly | kLightPriority);
    EXPECT_EQ(light->channels.channel[kLightRed].value, 10.0f);
    EXPECT_EQ(light->channels.channel[kLightBlue].value, 30.0f);
    if (c.radius != 0.0f) {
        EXPECT_FLOAT_EQ(node->Radius(), c.radius);
        EXPECT_FLOAT_EQ(node->Bounds().max[0], c.radius);
        EXPECT_FLOAT_EQ(node->Bounds().min[2], -c.radius);
    } else {
        EXPECT_EQ(node->Radius(), 1.0f) << "no light, no bounds";
    }
    EXPECT_NE(light->light, nullptr) << "a record in the lighting context";
    int projectors = 0;
    EachBehaviour(node, [&](CQBehaviour* b) { projectors += b->kind == kBehaviourKindShadowProjector ? 1 : 0; });
    EXPECT_EQ(projectors, 0);
    node->Release();
}

// Point: 1.6666666 / 0.01; directional without a range: the largest float.
INSTANTIATE_TEST_SUITE_P(
    Records, LightFromEntityRecord,
    ::testing::Values(EntityLightCase{"Point", 2, 0.01f, 0.0f, 2, 166.666656f, 0},
                      EntityLightCase{"DirectionalUnlimited", 1, 0.0f, 0.0f, 1, FLT_MAX, 0},
                      EntityLightCase{"DirectionalRanged", 1, 0.0f, 250.0f, 1, 250.0f, 0},
                      EntityLightCase{"KindFive", 5, 0.01f, 0.0f, 0, 0.0f, 1},
                      EntityLightCase{"NotFinite", 2, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0, 0.0f, 1}),
    [](const ::testing::TestParamInfo<EntityLightCase>& info) { return std::string(info.param.name); });

} // namespace
