// The button display and menu flow records in the designer data of items, pages and button
// mappings: where they lie, copying (keeping locked slots when asked), merging (never over a
// used slot), removing (only equal prompt and value), the change message on the event source,
// the flow words and the controller slot.

#include "framework/menu/menu_display_records.h"

#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/framework_data_record.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;

class DisplayRecordTest : public ::testing::Test {
protected:
    DisplayRecordTest()
    {
        test_support::EnsureMemorySystem();
        RegisterFrameworkTypeModule();
    }
    ~DisplayRecordTest() override
    {
        for (CQEntityClass* e : records_)
            e->Release();
        ClearTypeModules();
    }
    CQEntityClass* Record(const char* className)
    {
        CQEntityClass* e = test_support::NewFrameworkDataRecord(className);
        if (e != nullptr)
            records_.push_back(e);
        return e;
    }

    std::vector<CQEntityClass*> records_;
};

// The class's own fields from the one with the key on, `count` of them.
std::vector<uint32_t> FieldsFrom(const char* className, uint32_t firstKey, uint32_t count)
{
    const TypeDescriptor* d = FindFrameworkDataClass(HashName(className));
    std::vector<uint32_t> keys;
    if (d == nullptr)
        return keys;
    const FieldDescriptor* fields = FrameworkFieldDescriptors() + d->firstField;
    for (uint32_t f = 0; f < d->fieldCount; ++f) {
        if (!keys.empty() || fields[f].nameHash == firstKey)
            keys.push_back(fields[f].nameHash);
        if (keys.size() == count)
            break;
    }
    return keys;
}

// Where the designer tools placed the field at width 4.
int32_t TabledOffset(const char* className, uint32_t key)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t c = 0; c < schema.classCount; ++c) {
        if (std::string(schema.classes[c].name) != className)
            continue;
        for (uint32_t f = 0; f < schema.classes[c].fieldCount; ++f) {
            const FixedField& field = schema.fields[schema.classes[c].firstField + f];
            if (field.key == key)
                return int32_t(FixedOffset(field, 4));
        }
    }
    return -1;
}

TEST_F(DisplayRecordTest, TheButtonRecordLiesWholeInItemPageAndMappingData)
{
    struct Where {
        const char* className;
        int32_t offset4;
    };
    const Where classes[] = {{"Framework_MenuItem", 192}, {"Framework_MenuPage", 192}, {"Framework_Menu_ButtonMapping", 0}};
    for (const Where& c : classes) {
        EXPECT_EQ(TabledOffset(c.className, kButtonDisplayFirstKey), c.offset4) << c.className;
        CQEntityClass* record = Record(c.className);
        ButtonDisplayRecord* display = FindButtonDisplayRecord(record);
        ASSERT_NE(display, nullptr) << c.className;
        const auto* base = reinterpret_cast<const uint8_t*>(display);
        const std::vector<uint32_t> keys = FieldsFrom(c.className, kButtonDisplayFirstKey, 32);
        ASSERT_EQ(keys.size(), 32u) << c.className;
        for (uint32_t i = 0; i < 32; ++i) {
            // Eight used bytes, eight 8-byte prompts, eight value words, eight lock bytes.
            const uint32_t expected = i < 8 ? i : i < 16 ? 8 + (i - 8) * 8 : i < 24 ? 72 + (i - 16) * 4 : 104 + (i - 24);
            EXPECT_EQ(FindFrameworkField(record, keys[i]) - base, ptrdiff_t(expected)) << c.className << " " << i;
        }
        // The designer tools reset every slot free.
        for (uint32_t s = 0; s < kButtonDisplaySlots; ++s)
            EXPECT_EQ(display->used[s], 0) << c.className << " " << s;
    }
    EXPECT_EQ(FindButtonDisplayRecord(Record("Framework_MenuComponent")), nullptr);
    EXPECT_EQ(FindButtonDisplayRecord(static_cast<CQEntityClass*>(nullptr)), nullptr);
}

ButtonDisplayRecord Display(std::vector<std::tuple<uint8_t, uint32_t, uint32_t, uint8_t>> slots)
{
    ButtonDisplayRecord record{};
    for (uint32_t s = 0; s < kButtonDisplaySlots; ++s) {
        record.value[s] = kButtonValueFree;
        if (s < slots.size()) {
            record.used[s] = std::get<0>(slots[s]);
            record.prompt[s] = AssetAttributeValue{0x5000u, std::get<1>(slots[s])};
            record.value[s] = std::get<2>(slots[s]);
            record.locked[s] = std::get<3>(slots[s]);
        }
    }
    return record;
}

void ExpectSlot(const ButtonDisplayRecord& r, uint32_t s, uint8_t used, uint32_t promptId, uint32_t value,
                uint8_t locked)
{
    EXPECT_EQ(r.used[s], used) << "slot " << s;
    EXPECT_EQ(r.prompt[s].attributeHash, promptId) << "slot " << s;
    EXPECT_EQ(r.value[s], value) << "slot " << s;
    EXPECT_EQ(r.locked[s], locked) << "slot " << s;
}

TEST(ButtonDisplaySlots, CopyKeepsLockedSlotsOnlyWhenAsked)
{
    // {used, prompt id, value, locked}
    const ButtonDisplayRecord source = Display({{0, 0, 2, 0}, {1, 0xB, 6, 1}, {1, 0xC, 7, 0}});
    ButtonDisplayRecord keep = Display({{1, 0xA, 5, 1}, {0, 0, 2, 0}, {1, 0xD, 8, 0}});
    ButtonDisplayRecord all = keep;
    CopyButtonDisplaySlots(&keep, source, 1);
    ExpectSlot(keep, 0, 1, 0xA, 5, 1);  // locked: stays, though the source slot is free
    ExpectSlot(keep, 1, 1, 0xB, 6, 1);
    ExpectSlot(keep, 2, 1, 0xC, 7, 0);
    CopyButtonDisplaySlots(&all, source, 0);
    ExpectSlot(all, 0, 0, 0, 2, 0);
    ExpectSlot(all, 1, 1, 0xB, 6, 1);
}

TEST(ButtonDisplaySlots, MergeNeverOverwritesAUsedSlot)
{
    const ButtonDisplayRecord source = Display({{1, 0xB, 6, 1}, {1, 0xC, 7, 0}, {0, 0xE, 9, 1}});
    ButtonDisplayRecord target = Display({{0, 0, 2, 0}, {1, 0xD, 8, 0}, {0, 0, 2, 0}});
    MergeButtonDisplaySlots(&target, source);
    ExpectSlot(target, 0, 1, 0xB, 6, 1);
    ExpectSlot(target, 1, 1, 0xD, 8, 0);
    ExpectSlot(target, 2, 0, 0, 2, 0);  // a free source slot gives nothing
}

TEST(ButtonDisplaySlots, RemoveFreesOnlySlotsWithTheSourcesPromptAndValue)
{
    const ButtonDisplayRecord source =
        Display({{1, 0xA, 5, 0}, {1, 0xA, 6, 0}, {1, 0xF, 5, 0}, {0, 0xA, 5, 0}, {1, 0xA, 5, 0}});
    ButtonDisplayRecord target =
        Display({{1, 0xA, 5, 1}, {1, 0xA, 5, 0}, {1, 0xA, 5, 0}, {1, 0xA, 5, 0}, {0, 0xA, 5, 0}});
    RemoveButtonDisplaySlots(&target, source);
    ExpectSlot(target, 0, 0, 0, 2, 0);  // equal: freed, lock and all
    ExpectSlot(target, 1, 1, 0xA, 5, 0);  // value differs
    ExpectSlot(target, 2, 1, 0xA, 5, 0);  // prompt differs
    ExpectSlot(target, 3, 1, 0xA, 5, 0);  // free in the source
    ExpectSlot(target, 4, 0, 0xA, 5, 0);  // free in the target
    EXPECT_EQ(target.prompt[0].assetHash, 0u);
}

// Counts the change messages its event source delivers.
class ChangeCounter {
public:
    ChangeCounter() : source_(4, *GetFrameworkAllocParams(kFrameworkAllocMainMenu)),
                      listener_(4, GetFrameworkAllocParams(kFrameworkAllocMainMenu), 0)
    {
        listener_.AddHandler(ButtonDisplayChangedMessage::TypeId(), &Heard, this);
        source_.AddListener(&listener_, 0);
    }
    ~ChangeCounter() { source_.RemoveListener(&listener_); }
    CMessageBroadcaster* Source() { return &source_; }
    int count = 0;

private:
    static void Heard(const Delegate*, void* context) { ++static_cast<ChangeCounter*>(context)->count; }
    CMessageBroadcaster source_;
    CMessageDispatcher listener_;
};

TEST_F(DisplayRecordTest, TheBehaviourFormsChangeTheTargetsDataAndAnnounceItWhenAsked)
{
    ChangeCounter changes;
    test_support::LoggingBehaviour item(nullptr, kBehaviourKindOverlay, "item");
    CQEntityClass* data = Record("Framework_MenuItem");
    item.instance = data;
    ButtonDisplayRecord* target = FindButtonDisplayRecord(data);
    ASSERT_NE(target, nullptr);
    const ButtonDisplayRecord source = Display({{1, 0xB, 6, 0}});

    MergeOverlayStyleSlots(&item, &source, 0, changes.Source());
    ExpectSlot(*target, 0, 1, 0xB, 6, 0);
    EXPECT_EQ(changes.count, 0);
    RemoveOverlayStyleSlots(&item, &source, 1, changes.Source());
    ExpectSlot(*target, 0, 0, 0, 2, 0);
    EXPECT_EQ(changes.count, 1);
    CopyOverlayStyleSlots(&item, &source, 1, changes.Source(), 0);
    ExpectSlot(*target, 0, 1, 0xB, 6, 0);
    EXPECT_EQ(changes.count, 2);

    // No target, or a target without the record, changes nothing and says nothing.
    CopyOverlayStyleSlots(nullptr, &source, 1, changes.Source(), 0);
    test_support::LoggingBehaviour plain(nullptr, kBehaviourKindOverlay, "plain");
    MergeOverlayStyleSlots(&plain, &source, 1, changes.Source());
    plain.instance = Record("Framework_MenuComponent");
    RemoveOverlayStyleSlots(&plain, &source, 1, changes.Source());
    EXPECT_EQ(changes.count, 2);
    item.instance = nullptr;
    plain.instance = nullptr;
}

TEST_F(DisplayRecordTest, TheFlowWordsAreTheFirstFourFieldsOfItemsAndPages)
{
    const int32_t targets[kMenuFlowSlots] = {4, 1, 19, 7};
    for (const char* className : {"Framework_MenuItem", "Framework_MenuPage"}) {
        CQEntityClass* record = Record(className);
        ASSERT_EQ(SetMenuFlow(record, targets), 1) << className;
        const std::vector<uint32_t> keys = FieldsFrom(className, kMenuFlowFirstKey, kMenuFlowSlots);
        ASSERT_EQ(keys.size(), size_t(kMenuFlowSlots));
        EXPECT_EQ(TabledOffset(className, keys[0]), 0) << className;
        for (uint32_t s = 0; s < kMenuFlowSlots; ++s) {
            int32_t word = 0;
            std::memcpy(&word, FindFrameworkField(record, keys[s]), sizeof word);
            EXPECT_EQ(word, targets[s]) << className << " " << s;
        }
    }
    test_support::LoggingBehaviour item(nullptr, kBehaviourKindOverlay, "item");
    EXPECT_EQ(SetMenuFlow(&item, targets), 0) << "no data";
    EXPECT_EQ(SetMenuFlow(Record("Framework_MenuComponent"), targets), 0);
}

// The page form copies the same words and then tells the page; a page without the record hears
// nothing.
TEST_F(DisplayRecordTest, ThePageFormTellsThePageAfterTheWordsChanged)
{
    struct Page : MenuFlowChangeHandler {
        void OnMenuFlowChanged() override { seen.push_back(flow != nullptr ? flow->target[2] : -1); }
        MenuFlowRecord* flow = nullptr;
        std::vector<int32_t> seen;
    };
    const int32_t targets[kMenuFlowSlots] = {5, 1, 23, 1};
    test_support::LoggingBehaviour pageBehaviour(nullptr, kBehaviourKindOverlay, "page");
    pageBehaviour.instance = Record("Framework_MenuPage");
    Page page;
    page.flow = FindMenuFlowRecord(pageBehaviour.instance);
    ASSERT_NE(page.flow, nullptr);
    EXPECT_EQ(SetMenuFlow(&pageBehaviour, &page, targets), 1);
    EXPECT_EQ(page.seen, std::vector<int32_t>{23}) << "told once, with the words in place";
    EXPECT_EQ(SetMenuFlow(&pageBehaviour, nullptr, targets), 1) << "a page without a handler";

    test_support::LoggingBehaviour bare(nullptr, kBehaviourKindOverlay, "bare");
    bare.instance = Record("Framework_MenuComponent");
    EXPECT_EQ(SetMenuFlow(&bare, &page, targets), 0);
    EXPECT_EQ(page.seen.size(), 1u);
    pageBehaviour.instance = nullptr;
    bare.instance = nullptr;
}

TEST(ControllerSlot, EveryControllerKeepsItsStateInSlot0)
{
    korvex::framework::user::CUserLocal user;
    EXPECT_EQ(GetControllerSlot(&user), 0);
    EXPECT_EQ(GetControllerSlot(nullptr), 0);
}

} // namespace
