#include "support/credits_scene.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/overlays/overlay_populators.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"
#include "support/framework_data_record.h"

namespace test_support {

using korvex::framework::menu::MenuComponent_ScrollingCredits;
using korvex::overlay::BehaviourStringOverlay;
namespace menu = korvex::framework::menu;
namespace populator = korvex::framework::overlays::populator;

std::vector<StoredStringEntry> CreditsSceneEntries()
{
    std::vector<StoredStringEntry> entries;
    for (const CreditsSceneLine& line : kCreditsSceneLines)
        entries.push_back({line.id, line.text, line.label, {}});
    return entries;
}

CreditsTableHooks::CreditsTableHooks(const std::vector<StoredStringEntry>& entries, size_t cutBytes)
    : table(new StringTableResource(0, kCreditsSceneTable)),
      other(new StringTableResource(0, kCreditsSceneOtherTable)),
      previous_(SetMenuUserHooks(this))
{
    bytes_ = StringTableRecord(entries);
    bytes_.resize(cutBytes < bytes_.size() ? bytes_.size() - cutBytes : 0);
    made_ = FixupStringTableResource(nullptr, "", kCreditsSceneTable, nullptr, bytes_.data(), uint32_t(bytes_.size()));
    table->table = reinterpret_cast<StringTableData*>(made_);
    // As a loaded package's table: the string overlays read only a bound one.
    if (made_ != nullptr)
        table->flags |= kResBound;
}

CreditsTableHooks::~CreditsTableHooks()
{
    SetMenuUserHooks(previous_);
    table->table = nullptr;
    table->Release();
    other->Release();
    if (made_ != nullptr)
        bkFreeResource(made_);
}

CQResource* CreditsTableHooks::StringTable(uint32_t nameHash)
{
    if (nameHash == kCreditsSceneTable)
        return table;
    return nameHash == kCreditsSceneOtherTable ? other : nullptr;
}

namespace {

CQEntityClass* StyleRecord(const CreditsSceneStyle& style, CQWorldNode* templateNode)
{
    CQEntityClass* row = NewFrameworkDataRecord("Framework_MenuPage_ScrollingCredits_Style");
    MenuScene::Set<uint32_t>(row, menu::kCreditsStyleIdKey, HashName(style.id));
    MenuScene::SetNode(row, menu::kCreditsStyleTemplateKey, templateNode);
    MenuScene::Set<float>(row, menu::kCreditsStyleScaleKey, style.scale);
    if (uint8_t* colour = MenuScene::Field(row, menu::kCreditsStyleColourKey))
        std::memcpy(colour, style.colour, sizeof style.colour);
    MenuScene::Set<float>(row, menu::kCreditsStyleSpaceBeforeKey, style.spaceBefore);
    MenuScene::Set<float>(row, menu::kCreditsStyleSpaceAfterKey, style.spaceAfter);
    return row;
}

} // namespace

CreditsScene::CreditsScene(const std::vector<StoredStringEntry>& entries, bool overlaySet, size_t cutBytes)
    : hooks(entries, cutBytes), savedDelta_(timedelta)
{
    // The clones make their behaviours again by the class they were made from.
    RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
    page = scene.Page("CreditsPage");
    if (overlaySet) {
        set = new korvex::overlay::BehaviourOverlaySet(page);
        page->AddBehaviour(set);
    }
    CQWorldNode* node = scene.Node(page, "Credits", 0.0f, 0.0f, "Framework_MenuComponent_ScrollingCredits");
    credits = new MenuComponent_ScrollingCredits(node);
    node->AddBehaviour(credits);

    const auto makeTemplate = [&](const char* name, const CreditsSceneStyle& style) {
        BehaviourStringOverlay* overlay = scene.StringOverlay(page, name);
        overlay->creationHash = HashName(BehaviourStringOverlay::kClassName);
        overlay->SetSize(40.0f, style.height);
        overlay->SetPivot(4, nullptr);
        overlay->AlterToPosition(-20.0f, 15.0f, 0.0f, 0, 0);
        return overlay;
    };
    headingTemplate = makeTemplate("HeadingTemplate", kCreditsSceneHeading);
    personTemplate = makeTemplate("PersonTemplate", kCreditsScenePerson);

    stylesNode = scene.Node(page, "CreditsStyles", 0.0f, 0.0f, "Framework_PopulatorNode_String");
    auto* styles = new populator::COverlayPopulatorStringWorldNode(stylesNode);
    stylesNode->AddBehaviour(styles);
    styles->rows.instances = static_cast<CQEntityClass**>(
        bkAlloc(2 * sizeof(CQEntityClass*), &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0, nullptr, 0));
    if (styles->rows.instances != nullptr) {
        styles->rows.instances[styles->rows.count++] = StyleRecord(kCreditsSceneHeading, headingTemplate->node);
        styles->rows.instances[styles->rows.count++] = StyleRecord(kCreditsScenePerson, personTemplate->node);
    }

    startMarker = scene.StringOverlay(page, "CreditsStart");
    startMarker->AlterToPosition(kCreditsSceneStartX, kCreditsSceneStartY, 0.0f, 0, 0);
    endMarker = scene.StringOverlay(page, "CreditsEnd");
    endMarker->AlterToPosition(kCreditsSceneStartX, kCreditsSceneEndY, 0.0f, 0, 0);

    CQEntityClass* data = Data();
    MenuScene::SetNode(data, menu::kCreditsStylesKey, stylesNode);
    MenuScene::Set(data, menu::kCreditsFirstLineKey, AssetAttributeValue{kCreditsSceneTable, kCreditsSceneFirst});
    MenuScene::Set(data, menu::kCreditsLastLineKey, AssetAttributeValue{kCreditsSceneTable, kCreditsSceneLast});
    MenuScene::SetNode(data, menu::kCreditsStartMarkerKey, startMarker->node);
    MenuScene::SetNode(data, menu::kCreditsEndMarkerKey, endMarker->node);
    finishedList = MakeMenuTestList({Tag(7)});
    MenuScene::Set<CQActionListEntry*>(data, menu::kCreditsFinishedListKey, finishedList);
}

CreditsScene::~CreditsScene()
{
    credits->Shutdown();
    scene.runner.Withdraw(finishedList);
    MenuScene::Set<CQActionListEntry*>(Data(), menu::kCreditsFinishedListKey, nullptr);
    DestroyActionList(finishedList);
    timedelta = savedDelta_;
}

CQEntityClass* CreditsScene::Data() const
{
    return credits->node->EntityInstance();
}

void CreditsScene::Start()
{
    credits->Init(nullptr, &scene.runner, &scene.eventSource, kFrameworkAllocMainMenu);
}

void CreditsScene::Frame(float seconds)
{
    timedelta = seconds;
    for (uint32_t i = 0; i < credits->LineCount(); ++i)
        AdvanceOverlayChannels(&credits->LineAt(i).entry.overlay->channels, seconds);
    credits->OnSectorUpdate();
    scene.Frame();
}

std::u16string CreditsScene::TextOf(uint32_t line) const
{
    auto* text = static_cast<BehaviourStringOverlay*>(credits->LineAt(line).entry.overlay);
    if (text->table == nullptr)
        return u"(no table)";
    return text->table->FindString(text->stringId, text->stringIndex);
}

} // namespace test_support
