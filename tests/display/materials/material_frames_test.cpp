// Animated material textures over records laid out by hand: every slot texture of more than one
// frame, in every pass of every technique, takes the frame asked for or the one its durations
// give for a time; single-frame and missing textures are passed over.

#include "display/materials/material.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/resources/texture.h"

namespace {

using FramePointer = decltype(bdTexture::current);

// A texture of durations.size() frames showing frame 0.
class HandTexture {
public:
    explicit HandTexture(std::vector<uint32_t> durations) : durations_(std::move(durations))
    {
        for (size_t f = 0; f < durations_.size(); ++f)
            frames_.push_back(reinterpret_cast<FramePointer>(uintptr_t(0x100 + 0x10 * f)));
        texture.frameCount = uint8_t(durations_.size());
        texture.frames = frames_.data();
        texture.current = frames_[0];
        texture.durations = durations_.data();
        for (uint32_t d : durations_)
            texture.totalDuration += d;
    }
    int Frame() const { return texture.currentFrame; }

    bdTexture texture{};

private:
    std::vector<uint32_t> durations_;
    std::vector<FramePointer> frames_;
};

// Technique 0: one pass with a single-frame texture and an empty slot. Technique 1: pass 0 with
// a two-frame texture (10, 30); pass 1 with a single-frame texture, then a three-frame one
// (5, 5, 5).
class MaterialFrames : public testing::Test {
protected:
    MaterialFrames()
    {
        firstSlots_[0].texture = &still_.texture;
        firstSlots_[1].texture = nullptr;
        secondSlots_[0].texture = &two_.texture;
        thirdSlots_[0].texture = &stillToo_.texture;
        thirdSlots_[1].texture = &three_.texture;
        firstPasses_[0].slots = firstSlots_;
        firstPasses_[0].slotCount = 2;
        secondPasses_[0].slots = secondSlots_;
        secondPasses_[0].slotCount = 1;
        secondPasses_[1].slots = thirdSlots_;
        secondPasses_[1].slotCount = 2;
        techniques_[0].passes = firstPasses_;
        techniques_[0].passCount = 1;
        techniques_[1].passes = secondPasses_;
        techniques_[1].passCount = 2;
        material_.techniques = techniques_;
        material_.techniqueCount = 2;
    }

    HandTexture still_{{40}};
    HandTexture stillToo_{{40}};
    HandTexture two_{{10, 30}};
    HandTexture three_{{5, 5, 5}};
    bdMaterialSlot firstSlots_[2] = {};
    bdMaterialSlot secondSlots_[1] = {};
    bdMaterialSlot thirdSlots_[2] = {};
    bdMaterialPass firstPasses_[1] = {};
    bdMaterialPass secondPasses_[2] = {};
    bdMaterialTechnique techniques_[2] = {};
    bdMaterial material_{};
};

TEST_F(MaterialFrames, AFrameIndexReachesEveryMultiFrameTextureRoundItsCount)
{
    struct Case {
        int frame;
        int two;
        int three;
    };
    for (const Case c : {Case{1, 1, 1}, Case{2, 0, 2}, Case{5, 1, 2}, Case{-1, 1, 2}}) {
        EXPECT_EQ(bdSetMaterialTextureFrame(&material_, c.frame), 1) << c.frame;
        EXPECT_EQ(two_.Frame(), c.two) << c.frame;
        EXPECT_EQ(two_.texture.current, two_.texture.frames[c.two]);
        EXPECT_EQ(three_.Frame(), c.three) << c.frame;
        EXPECT_EQ(still_.Frame(), 0);
        EXPECT_EQ(stillToo_.Frame(), 0);
    }
}

TEST_F(MaterialFrames, ATimeGivesEachTextureTheFrameOfItsOwnDurations)
{
    struct Case {
        int time;
        int two;    // of (10, 30), 40 in all
        int three;  // of (5, 5, 5), 15 in all
    };
    for (const Case c : {Case{0, 0, 0}, Case{12, 1, 2}, Case{41, 0, 2}, Case{36, 1, 1}}) {
        EXPECT_EQ(bdAnimateMaterialTextures(&material_, c.time), 1) << c.time;
        EXPECT_EQ(two_.Frame(), c.two) << c.time;
        EXPECT_EQ(three_.Frame(), c.three) << c.time;
    }
}

TEST_F(MaterialFrames, AMaterialWithoutMultiFrameTexturesAnimatesNothing)
{
    techniques_[1].passCount = 0;
    EXPECT_EQ(bdSetMaterialTextureFrame(&material_, 1), 0);
    EXPECT_EQ(bdAnimateMaterialTextures(&material_, 20), 0);
    EXPECT_EQ(bdSetMaterialTextureFrame(nullptr, 1), 0);
    bdMaterial empty{};
    EXPECT_EQ(bdAnimateMaterialTextures(&empty, 20), 0);
}

} // namespace
