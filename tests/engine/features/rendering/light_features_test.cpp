// Light features: through the light behaviour of the node a Node parameter names (area of
// effect, colour and intensity at once or over time, light groups), nothing without one; and
// directly in the designer data of the node whose list runs them, whatever their Node
// parameter names: the colour without its alpha, and the three floats point and spot lights
// hold in the same places, found by field so a spot light's cone is never its other value.

#include "engine/features/rendering/light_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <utility>

#include "../engine_feature_fixture.h"
#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/render/light_channels.h"
#include "engine/world/light_behaviour.h"
#include "maths/animated_float.h"
#include "support/alteration_target_recorder.h"
#include "support/case_names.h"
#include "support/interpolator_pool.h"
#include "support/test_lights.h"

namespace {

using feature_test::EngineAction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineAction;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;
using test_support::ScopedInterpolatorPool;

constexpr uint32_t kLightNode = 0x4C100001;
constexpr uint32_t kAreaNode = 0x4C100002;
constexpr uint32_t kPlainNode = 0x4C100003;
constexpr uint32_t kMissingNode = 0x4C1000FF;
constexpr double kPi = 3.14159265358979323846;

class LightBehaviourFeatures : public testing::Test {
protected:
    LightBehaviourFeatures()
    {
        lightNode_ = w_.Node(kLightNode, {0, 0, 0, 1});
        areaNode_ = w_.Node(kAreaNode, {5, 0, 0, 1});
        plainNode_ = w_.Node(kPlainNode, {9, 0, 0, 1});
        light_ = new test_support::TestLight;
        lightNode_->AddBehaviour(light_);
        channels_ = targets_.AddLight(light_);
    }

    ScopedInterpolatorPool pool_{16};
    FeatureWorld w_;
    test_support::RecordingAlterationTargets targets_;
    CQWorldNode* lightNode_;
    CQWorldNode* areaNode_;
    CQWorldNode* plainNode_;
    test_support::TestLight* light_;
    LightChannels* channels_;
};

TEST_F(LightBehaviourFeatures, ColourAndIntensityAtOnceStopAnyRunningAnimation)
{
    const float from[3] = {0, 0, 0};
    const float to[3] = {200, 200, 200};
    AlterLightColourOverTime(channels_, from, to, 10.0f, 0.0f, 0, 0);
    AlterLightIntensityOverTime(channels_, 0.0f, 5.0f, 10.0f, 0.0f, 0, 0);
    auto colour = MakeEngineAction<faSetLightColour>(kSetLightColourHash);
    auto intensity = MakeEngineAction<faSetLightIntensity>(kSetLightIntensityHash);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(intensity, nullptr);
    colour->params.light = NodeRef(kLightNode);
    const uint8_t rgba[4] = {10, 250, 127, 3};
    std::copy(rgba, rgba + 4, colour->params.colour);
    intensity->params.light = NodeRef(kLightNode);
    intensity->params.intensity = 7.5f;
    w_.Fire(colour.get(), plainNode_);
    w_.Fire(intensity.get(), plainNode_);
    AdvanceLightChannels(channels_, 1.0f);
    EXPECT_EQ(channels_->channel[kLightRed].value, 10.0f);
    EXPECT_EQ(channels_->channel[kLightGreen].value, 250.0f);
    EXPECT_EQ(channels_->channel[kLightBlue].value, 127.0f);
    EXPECT_EQ(channels_->channel[kLightIntensity].value, 7.5f);
    for (int c = 0; c < kLightChannelCount; ++c)
        EXPECT_EQ(channels_->channel[c].interpolator, kNoInterpolator) << c;
}

// Over time, from where each channel stands, along the curve (2: ease out, sin(t pi/2)).
TEST_F(LightBehaviourFeatures, ColourAndIntensityOverTimeRunFromTheCurrentValueAlongTheCurve)
{
    auto colour = MakeEngineAction<faSetLightColourOverTime>(kSetLightColourOverTimeHash);
    auto intensity = MakeEngineAction<faSetLightIntensityOverTime>(kSetLightIntensityOverTimeHash);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(colour->params.time, 1.0f);
    EXPECT_EQ(colour->params.colour[0], 127);
    colour->params.light = NodeRef(kLightNode);
    const uint8_t rgba[4] = {55, 255, 0, 0};
    std::copy(rgba, rgba + 4, colour->params.colour);
    colour->params.time = 2.0f;
    colour->params.curve = 2;
    intensity->params.light = NodeRef(kLightNode);
    intensity->params.intensity = 3.0f;
    intensity->params.time = 2.0f;
    intensity->params.curve = 2;
    w_.Fire(colour.get(), plainNode_);
    w_.Fire(intensity.get(), plainNode_);
    for (int k = 1; k <= 4; ++k) {
        AdvanceLightChannels(channels_, 0.5f);
        // The first step starts the clock; each later one moves it by 0.5 s of the 2 s.
        const double t = std::min(1.0, (k - 1) * 0.25);
        const double eased = std::sin(t * kPi / 2.0);
        EXPECT_NEAR(channels_->channel[kLightRed].value, 255.0 + (55.0 - 255.0) * eased, 1e-3) << k;
        EXPECT_NEAR(channels_->channel[kLightGreen].value, 255.0, 1e-3) << k;
        EXPECT_NEAR(channels_->channel[kLightBlue].value, 255.0 - 255.0 * eased, 1e-3) << k;
        EXPECT_NEAR(channels_->channel[kLightIntensity].value, 1.0 + 2.0 * eased, 1e-4) << k;
    }
}

TEST_F(LightBehaviourFeatures, AreaOfEffectAndLightGroupsAreStoredOnTheLight)
{
    auto area = MakeEngineAction<faSetLightAreaOfEffect>(kSetLightAreaOfEffectHash);
    auto groups = MakeEngineAction<faSetLightGroups>(kSetLightGroupsHash);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(groups, nullptr);
    area->params.light = NodeRef(kLightNode);
    area->params.area = NodeRef(kAreaNode);
    groups->params.light = NodeRef(kLightNode);
    groups->params.groups = 0xABCD1234;
    w_.Fire(area.get(), plainNode_);
    w_.Fire(groups.get(), plainNode_);
    EXPECT_EQ(light_->areaOfEffect, areaNode_);
    EXPECT_EQ(light_->lightGroups, 0x1234) << "the low 16 bits";

    // An area node that cannot be found leaves the light's as it was.
    area->params.area = NodeRef(kMissingNode);
    w_.Fire(area.get(), plainNode_);
    EXPECT_EQ(light_->areaOfEffect, areaNode_);
}

TEST_F(LightBehaviourFeatures, ANodeWithoutALightOrNoNodeChangesNothing)
{
    auto colour = MakeEngineAction<faSetLightColour>(kSetLightColourHash);
    auto groups = MakeEngineAction<faSetLightGroups>(kSetLightGroupsHash);
    auto area = MakeEngineAction<faSetLightAreaOfEffect>(kSetLightAreaOfEffectHash);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(area, nullptr);
    light_->lightGroups = 0x11;
    for (uint32_t target : {kPlainNode, kMissingNode}) {
        colour->params.light = NodeRef(target);
        groups->params.light = NodeRef(target);
        groups->params.groups = 0xFF;
        area->params.light = NodeRef(target);
        area->params.area = NodeRef(kAreaNode);
        w_.Fire(colour.get(), lightNode_);
        w_.Fire(groups.get(), lightNode_);
        w_.Fire(area.get(), lightNode_);
    }
    EXPECT_EQ(channels_->channel[kLightRed].value, 255.0f);
    EXPECT_EQ(light_->lightGroups, 0x11);
    EXPECT_EQ(light_->areaOfEffect, nullptr);
    EXPECT_TRUE(targets_.asked.empty()) << "no light was found to ask for";
}

// A light node's designer data: the colour of every light, then the point or spot light's
// own fields, each answered by its field name with its type.
constexpr uint32_t kColourField = 0x30eddda8;
class LightData : public CQEntityClass {
public:
    int FindProperty(uint32_t nameHash, PropertyRef* out) override
    {
        const auto found = fields_.find(nameHash);
        if (found == fields_.end())
            return 0;
        *out = PropertyRef::Init();
        out->nameHash = nameHash;
        out->address = found->second.first;
        out->type.typeHash = found->second.second;
        return 1;
    }
    void Field(uint32_t nameHash, float* value) { fields_[nameHash] = {value, kTypeFloat}; }
    void Colour(uint8_t* value) { fields_[kColourField] = {value, kTypeColour}; }

private:
    std::map<uint32_t, std::pair<void*, uint32_t>> fields_;
};

struct PointLightData {
    uint8_t colour[4] = {1, 2, 3, 4};
    float radius = 100.0f;
    float falloffPower = 1.0f;
    float third = 1.0f;
};
struct SpotLightData {
    uint8_t colour[4] = {1, 2, 3, 4};
    float range = 100.0f;
    float distFalloff = 1.0f;
    float cone = 60.0f;
    float coneInner = 0.5f;
    float otherValue = 1.0f;  // the field a point light keeps third
};

class DesignerDataLights : public testing::Test {
protected:
    DesignerDataLights()
    {
        pointNode_ = w_.Node(kLightNode, {0, 0, 0, 1});
        spotNode_ = w_.Node(kAreaNode, {0, 0, 0, 1});
        point_.Colour(pointValues_.colour);
        point_.Field(0x977b3fd7, &pointValues_.radius);
        point_.Field(0xdaea3792, &pointValues_.falloffPower);
        point_.Field(0x4013663d, &pointValues_.third);
        spot_.Colour(spotValues_.colour);
        spot_.Field(0xfe900dfd, &spotValues_.range);
        spot_.Field(0x97e59a2c, &spotValues_.distFalloff);
        spot_.Field(0x56bae418, &spotValues_.cone);
        spot_.Field(0xe2c88237, &spotValues_.coneInner);
        spot_.Field(0x4013663d, &spotValues_.otherValue);
        pointNode_->EntityInstance() = &point_;
        spotNode_->EntityInstance() = &spot_;
    }
    ~DesignerDataLights() override
    {
        pointNode_->EntityInstance() = nullptr;
        spotNode_->EntityInstance() = nullptr;
    }
    // The feature fired from a list its light node owns; its Node parameter names the other.
    template <class T>
    void Fire(uint32_t hash, float value, CQWorldNode* owner, uint32_t named)
    {
        auto step = MakeEngineAction<T>(hash);
        ASSERT_NE(step, nullptr);
        step->params.unused = NodeRef(named);
        step->params.value = value;
        w_.Fire(step.get(), owner);
    }

    FeatureWorld w_;
    CQWorldNode* pointNode_;
    CQWorldNode* spotNode_;
    LightData point_;
    LightData spot_;
    PointLightData pointValues_;
    SpotLightData spotValues_;
};

TEST_F(DesignerDataLights, TheColourActionWritesRedGreenBlueOfTheOwningNodeAndLeavesAlpha)
{
    auto colour = MakeEngineAction<faZvRenderSetLightColour>(kZvRenderSetLightColourHash);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->params.colour[0], 255) << "the default is full";
    colour->params.light = NodeRef(kAreaNode);  // names the spot light; the point light owns the list
    const uint8_t rgba[4] = {9, 99, 199, 42};
    std::copy(rgba, rgba + 4, colour->params.colour);
    w_.Fire(colour.get(), pointNode_);
    EXPECT_EQ(pointValues_.colour[0], 9);
    EXPECT_EQ(pointValues_.colour[1], 99);
    EXPECT_EQ(pointValues_.colour[2], 199);
    EXPECT_EQ(pointValues_.colour[3], 4) << "alpha left";
    EXPECT_EQ(spotValues_.colour[0], 1) << "the named node is not consulted";
}

struct FloatCase {
    const char* name;
    uint32_t hash;
    bool spot;
    float defaultValue;
};
void PrintTo(const FloatCase& c, std::ostream* out)
{
    *out << c.name;
}

class DesignerDataFloat : public DesignerDataLights, public testing::WithParamInterface<FloatCase> {};

TEST_P(DesignerDataFloat, WritesItsOwnFieldOfTheOwningLightOnly)
{
    const FloatCase& c = GetParam();
    const FeatureTableEntry* record = EngineAction(c.hash);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, c.name);
    std::unique_ptr<CQActionListEntry> step(MakeEngineFeature<CQActionListEntry>(record));
    PropertyRef value = PropertyRef::Init();
    ASSERT_EQ(step->FindProperty(HashName("value"), &value), 1);
    EXPECT_EQ(*static_cast<float*>(value.address), c.defaultValue);
    *static_cast<float*>(value.address) = 42.0f;
    w_.Fire(step.get(), c.spot ? spotNode_ : pointNode_);

    PointLightData point;
    SpotLightData spot;
    if (std::string(c.name) == "faZvRenderSetPointLightRadius")
        point.radius = 42.0f;
    else if (std::string(c.name) == "faZvRenderSetPointLightFalloffPower")
        point.falloffPower = 42.0f;
    else if (std::string(c.name) == "faZvRenderSetSpotLightRange")
        spot.range = 42.0f;
    else if (std::string(c.name) == "faZvRenderSetSpotLightDistFalloff")
        spot.distFalloff = 42.0f;
    else
        spot.cone = 42.0f;
    EXPECT_EQ(pointValues_.radius, point.radius);
    EXPECT_EQ(pointValues_.falloffPower, point.falloffPower);
    EXPECT_EQ(pointValues_.third, point.third);
    EXPECT_EQ(spotValues_.range, spot.range);
    EXPECT_EQ(spotValues_.distFalloff, spot.distFalloff);
    EXPECT_EQ(spotValues_.cone, spot.cone);
    EXPECT_EQ(spotValues_.coneInner, spot.coneInner);
    EXPECT_EQ(spotValues_.otherValue, spot.otherValue);
}

const FloatCase kFloats[] = {
    {"faZvRenderSetPointLightRadius", 0x3c4c7757, false, 100.0f},
    {"faZvRenderSetPointLightFalloffPower", 0x5ca097b8, false, 1.0f},
    {"faZvRenderSetSpotLightRange", 0xa710d58f, true, 100.0f},
    {"faZvRenderSetSpotLightDistFalloff", 0x5dd09c68, true, 1.0f},
    {"faZvRenderSetSpotLightOuterConeAngle", 0x3e6cbddb, true, 60.0f},
};
INSTANTIATE_TEST_SUITE_P(LightFeatures, DesignerDataFloat, testing::ValuesIn(kFloats),
                         test_support::CaseNameFrom(&FloatCase::name));

// The radius action on a spot light writes its first float, the range, as the places are
// shared; on a node without designer data nothing happens.
TEST_F(DesignerDataLights, APointActionOnASpotLightWritesTheSharedPlace)
{
    Fire<faZvRenderSetPointLightRadius>(kZvRenderSetPointLightRadiusHash, 7.0f, spotNode_, kLightNode);
    EXPECT_EQ(spotValues_.range, 7.0f);
    EXPECT_EQ(pointValues_.radius, 100.0f);
    CQWorldNode* bare = w_.Node(kPlainNode, {0, 0, 0, 1});
    Fire<faZvRenderSetSpotLightRange>(kZvRenderSetSpotLightRangeHash, 8.0f, bare, kAreaNode);
    EXPECT_EQ(spotValues_.range, 7.0f);
}

} // namespace
