// A string overlay's font comes from a package through the resource manager: activated with the
// package's id, the overlay holds a font handle of its own kind filed under that package, which
// binds to the package's font when the package is loaded (before or after the activation), and
// its text is then laid out in that font's glyphs. The handle is filed shared, and a second
// overlay naming the same font shares it.

#include "engine/resources/resource_fixture.h"

#include "display/text/font.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_session.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/package_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace resource_tests {
namespace {

using korvex::overlay::BehaviourStringOverlay;

// 'A' 5 units wide, 'B' 7, no page texture.
test_support::StoredFont PackagedFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 9.0f;
    f.searched = {{'A', 0, 0, 5, 9}, {'B', 5, 0, 7, 9}};
    return f;
}

class StringOverlayFontPackage : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        test_support::PackageWriter writer;
        writer.Add("overlay font", "FONT", test_support::FontRecord(PackagedFont()));
        loader_->files["hudfonts"] = writer.Build();
    }
    void TearDown() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        nodes_.clear();
        ResourceTest::TearDown();
    }
    BehaviourStringOverlay* Overlay()
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeShown | kNodeEnabled, 1);
        auto* transform = new Transform(0);
        transform->AddRef(0);
        node->TransformField() = transform;
        nodes_.push_back(node);
        auto* overlay = new BehaviourStringOverlay(node);
        node->AddBehaviour(overlay);
        overlay->SetSize(100.0f, 20.0f);
        overlay->SetPivot(0, nullptr);
        overlay->fontHash = test_support::PackedNameHash("overlay font");
        overlay->fontPackage = 1;  // the first package the world names
        return overlay;
    }

    test_support::DisplayResourceHandlers handlers_;
    test_support::ScopedInterpolatorPool pool_{16};
    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"FontPackage"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
};

TEST_F(StringOverlayFontPackage, ActivationBindsTheFontOfTheLoadedPackage)
{
    for (const bool loadedFirst : {false, true}) {
        SCOPED_TRACE(loadedFirst ? "the package loaded before the activation" : "the package loads after it");
        PackageRecord* record = Request("hudfonts");
        ASSERT_NE(record, nullptr);
        if (loadedFirst) {
            Pump();
            ASSERT_EQ(record->state, kPackageLoaded);
        }
        BehaviourStringOverlay* text = Overlay();
        text->Activate(&world_, int32_t(record->id), 0);
        ASSERT_NE(text->font, nullptr);
        EXPECT_EQ(text->font->nameHash, test_support::PackedNameHash("overlay font"));
        // Filed shared, as the table is: a handle asked for with a callback (found among the
        // shared handles only) is the overlay's, not another made beside it.
        ResourceCallback watch{};
        ResourceCallback* watching = manager_->GetResourceWithCallback(
            &watch, [](int, CQResource*, CQResource*, uintptr_t) {}, 0, int32_t(record->id), text->font->nameHash,
            kResourceTypeFont);
        ASSERT_NE(watching, nullptr);
        EXPECT_EQ(watching->owner, text->font);
        manager_->ReleaseCallback(watching, 0);
        if (!loadedFirst) {
            EXPECT_EQ(text->font->Font(), nullptr) << "not bound before its package arrives";
            Pump();
            ASSERT_EQ(record->state, kPackageLoaded);
        }
        const auto* packaged = reinterpret_cast<const bdFont*>(
            bkFindResource(test_support::PackedNameHash("overlay font"), kResourceFONT, 0));
        ASSERT_NE(packaged, nullptr);
        EXPECT_EQ(text->font->Font(), packaged);

        BehaviourStringOverlay* second = Overlay();
        second->Activate(&world_, int32_t(record->id), 0);
        EXPECT_EQ(second->font, text->font) << "the same font shares its handle";

        // Laid out in the package's glyphs: 'B' starts where 'A' of 5 units ends.
        text->SetText(u"AB");
        ASSERT_TRUE(text->RefreshText());
        text->LayoutText();
        ASSERT_EQ(text->GlyphCount(), 2);
        EXPECT_FLOAT_EQ(text->Glyphs()[0].width, 5.0f);
        EXPECT_FLOAT_EQ(text->Glyphs()[1].width, 7.0f);
        EXPECT_FLOAT_EQ(text->Glyphs()[1].x - text->Glyphs()[0].x, 5.0f);

        second->Deactivate();
        text->Deactivate();
        EXPECT_EQ(text->font, nullptr);
        ASSERT_NE(handler_->RequestPackage("hudfonts", 0, nullptr, 0, 0, nullptr), nullptr);
        Pump();
    }
}

} // namespace
} // namespace resource_tests
