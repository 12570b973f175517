#include "framework/menu/achievement_panels.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "platform/kernel/base/name_hash.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

constexpr uint32_t kPanelListKeys[3] = {kAchievementPanelInitListKey, kAchievementPanelShowListKey,
                                        kAchievementPanelHideListKey};
constexpr int kInitList = 0;
constexpr int kShowList = 1;
constexpr int kHideList = 2;

// The first child of the node (not below it) of the designer class.
CQWorldNode* FirstChildOfClass(CQWorldNode* node, uint32_t classHash)
{
    CQWorldNode* first = node != nullptr ? node->FirstChild().Resolve() : nullptr;
    CQWorldNode* at = first;
    for (int guard = 0; at != nullptr && guard < kGatheredNodesMax; ++guard) {
        if (at->IsOfClass(classHash, 0))
            return at;
        at = at->NextSibling().Resolve();
        if (at == nullptr || at->Handle() == first->Handle())
            break;
    }
    return nullptr;
}

// The nodes of the class below the node, in tree order (at most the gatherer's 1000).
std::vector<CQWorldNode*> NodesBelow(CQWorldNode* node, uint32_t classHash)
{
    std::vector<CQWorldNode*> nodes;
    auto gathered = std::make_unique<GatheredNodes>();
    if (node != nullptr)
        GatherNodes(gathered.get(), nullptr, nullptr, node, classHash, 0);
    for (int32_t i = 0; i < gathered->count; ++i)
        if (gathered->nodes[i] != node)
            nodes.push_back(gathered->nodes[i]);
    return nodes;
}

BehaviourStringOverlay* StringChild(CQWorldNode* entry, uint32_t classHash)
{
    CQWorldNode* node = FirstChildOfClass(entry, classHash);
    BehaviourOverlay* overlay = node != nullptr ? korvex::overlay::NodeOverlay(node) : nullptr;
    return overlay != nullptr && overlay->AcceptsKind(korvex::overlay::kOverlayKindString)
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

BehaviourTextureOverlay* TextureChild(CQWorldNode* entry)
{
    CQWorldNode* node = FirstChildOfClass(entry, kAchievementEntryImageClass);
    BehaviourOverlay* overlay = node != nullptr ? korvex::overlay::NodeOverlay(node) : nullptr;
    return overlay != nullptr && overlay->AcceptsKind(korvex::overlay::kOverlayKindTexture)
               ? static_cast<BehaviourTextureOverlay*>(overlay)
               : nullptr;
}

} // namespace

MenuComponent_AchievementDisplay_Panel::MenuComponent_AchievementDisplay_Panel(CQWorldNode* node)
    : MenuComponent_AchievementDisplay(node)
{
}

MenuComponent_AchievementDisplay_Panel::~MenuComponent_AchievementDisplay_Panel()
{
    ReleasePanels();
}

uint32_t MenuComponent_AchievementDisplay_Panel::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_AchievementDisplay_Panel::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent::IsA(typeId);
}

void MenuComponent_AchievementDisplay_Panel::Init(MenuSystem* system, CActionListRunner* listRunner,
                                                  CMessageBroadcaster* source, int32_t heapId)
{
    heapId_ = heapId;
    MenuComponent_AchievementDisplay::Init(system, listRunner, source, heapId);
}

CQWorldNode* MenuComponent_AchievementDisplay_Panel::TemplatePanelNode() const
{
    return FirstChildOfClass(node, kAchievementTemplatePanelClass);
}

void MenuComponent_AchievementDisplay_Panel::Activate(uint8_t flags)
{
    MenuComponent_AchievementDisplay::Activate(flags);
    if ((flags & 1) != 0 || built_)
        return;
    if (CQWorldNode* panel = TemplatePanelNode()) {
        panel->Enable(0, 0);
        panel->Show(0, 0);
    }
}

void MenuComponent_AchievementDisplay_Panel::ReleasePanels()
{
    for (Panel& panel : panels_)
        if (panel.ownsLists)
            for (CQActionListEntry*& list : panel.lists) {
                if (runner != nullptr && list != nullptr)
                    runner->Withdraw(list);
                DestroyActionList(list);
                list = nullptr;
            }
    panels_.clear();
    entries_.clear();
    built_ = false;
}

void MenuComponent_AchievementDisplay_Panel::Build(uint32_t count)
{
    CQWorldNode* templateNode = TemplatePanelNode();
    BehaviourOverlay* templatePanel = templateNode != nullptr ? korvex::overlay::NodeOverlay(templateNode) : nullptr;
    CQWorldNode* templateEntry =
        templatePanel != nullptr ? FirstChildOfClass(templateNode, kAchievementTemplateEntryClass) : nullptr;
    if (templateEntry == nullptr)
        return;
    const uint32_t perPanel = uint32_t(NodesBelow(templateNode, kAchievementTemplateEntryClass).size());
    const uint32_t panels = perPanel == 0 ? 0 : (count + perPanel - 1) / perPanel;
    if (panels == 0)
        return;
    Panel first;
    first.overlay = templatePanel;
    for (int which = 0; which < 3; ++which)
        first.lists[which] = FrameworkFieldOr<CQActionListEntry*>(templateNode->EntityInstance(), kPanelListKeys[which],
                                                                  nullptr);
    panels_.push_back(first);
    const AllocParams* params = GetFrameworkAllocParams(heapId_ >= 0 ? heapId_ : kFrameworkAllocMainMenu);
    // Activation put the template to sleep; a sleeping node's clones would wake without their
    // overlays, so it is woken before it is copied (every panel is enabled below anyway).
    templateNode->Enable(1, 0);
    templateNode->Show(1, 0);
    CQWorldNode* after = templateNode;
    char name[32];
    for (uint32_t i = 0; i + 1 < panels; ++i) {
        std::snprintf(name, sizeof name, "ListPanel_%d", int(i));
        CQWorldNode* clone = templateNode->Clone(after, templateNode->Sector(), 1, name, 1, 0, 0, params);
        BehaviourOverlay* overlay = clone != nullptr ? korvex::overlay::NodeOverlay(clone) : nullptr;
        if (overlay == nullptr)
            break;
        overlay->UpdateNodeTransform();
        Panel panel;
        panel.overlay = overlay;
        panel.ownsLists = true;
        for (int which = 0; which < 3; ++which)
            panel.lists[which] = first.lists[which] != nullptr
                                     ? CloneActionList(first.lists[which], clone->Sector(), clone, params)
                                     : nullptr;
        panels_.push_back(panel);
        after = clone;
    }
    // Every panel sits where the template does; the panels' own lists move them.
    for (uint32_t i = 0; i < panels_.size(); ++i) {
        CQWorldNode* panelNode = panels_[i].overlay->node;
        panelNode->Enable(1, 0);
        panelNode->Show(1, 0);
        panels_[i].overlay->UpdateNodeTransform();
        RunPanelList(i, kInitList);
    }
    entries_.reserve(perPanel * panels_.size());
    for (const Panel& panel : panels_)
        for (CQWorldNode* entry : NodesBelow(panel.overlay->node, kAchievementTemplateEntryClass)) {
            entry->Enable(1, 0);
            if (BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(entry))
                entries_.push_back(overlay);
        }
    built_ = true;
}

void MenuComponent_AchievementDisplay_Panel::RunPanelList(uint32_t panel, int which)
{
    if (panel >= panels_.size() || runner == nullptr || panels_[panel].lists[which] == nullptr)
        return;
    const Panel& p = panels_[panel];
    const CQFrameworkActionContext context(runner, nullptr, p.overlay->node, p.overlay, nullptr);
    runner->Run(p.lists[which], context, 0);
}

void MenuComponent_AchievementDisplay_Panel::EmptyEntries()
{
    for (BehaviourOverlay* entry : entries_) {
        CQWorldNode* at = entry->node;
        for (uint32_t textClass : {kAchievementEntryTitleClass, kAchievementEntryBodyClass})
            if (BehaviourStringOverlay* text = StringChild(at, textClass))
                text->SetText(nullptr);
        if (BehaviourTextureOverlay* picture = TextureChild(at)) {
            picture->SetDisplayTexture(nullptr);
            picture->node->Show(0, 0);
        }
    }
}

void MenuComponent_AchievementDisplay_Panel::Fill(const AchievementsMessage& list)
{
    EmptyEntries();
    CQEntityClass* data = Data();
    auto defaultText = [data](BehaviourStringOverlay* text, uint32_t key) {
        const uint8_t* field = FindFrameworkField(data, key);
        if (field == nullptr)
            return;
        AssetAttributeValue value;
        std::memcpy(&value, field, sizeof value);
        text->SetStringRef(value.assetHash, value.attributeHash);
    };
    auto picture = [data](uint32_t key) -> CQResource* {
        const uint8_t* field = FindFrameworkField(data, key);
        if (field == nullptr)
            return nullptr;
        AssetValue asset;
        std::memcpy(&asset, field, sizeof asset);
        return asset.handle != nullptr && !asset.handle->IsMissing() ? asset.handle : nullptr;
    };
    const uint32_t count = list.records == nullptr ? 0 : list.count;
    for (uint32_t i = 0; i < count && i < entries_.size(); ++i) {
        const AchievementDisplayRecord& record = list.records[i];
        CQWorldNode* at = entries_[i]->node;
        if (BehaviourStringOverlay* title = StringChild(at, kAchievementEntryTitleClass)) {
            if (record.title != nullptr && record.title[0] != 0)
                title->SetText(record.title);
            else
                defaultText(title, kAchievementDefaultTitleKey);
        }
        if (BehaviourStringOverlay* body = StringChild(at, kAchievementEntryBodyClass)) {
            if (record.body != nullptr && record.body[0] != 0)
                body->SetText(record.body);
            else
                defaultText(body, kAchievementDefaultBodyKey);
        }
        if (BehaviourTextureOverlay* image = TextureChild(at)) {
            if (record.picture != nullptr)
                image->SetDisplayTexture(record.picture);
            else
                image->SetTexture(picture((record.flags & AchievementDisplayRecord::kUnlocked) != 0
                                              ? kAchievementUnlockedPictureKey
                                              : kAchievementLockedPictureKey));
            image->node->Show(1, 0);
        }
    }
}

void MenuComponent_AchievementDisplay_Panel::OnAchievements(const AchievementsMessage& list)
{
    MenuComponent_AchievementDisplay::OnAchievements(list);
    const MainMenuSystem* mainMenus = MainMenuSystem::Instance();
    const MenuSystem* menus = mainMenus != nullptr ? mainMenus->Menus() : nullptr;
    const MenuPage* page = menus != nullptr ? menus->GetCurrentPage() : nullptr;
    if (page == nullptr || page->PageId() != kAchievementsPage)
        return;
    if (!built_)
        Build(list.records == nullptr ? 0 : list.count);
    Fill(list);
    ShowPanel(0);
}

void MenuComponent_AchievementDisplay_Panel::OnAchievementsCleared()
{
    EmptyEntries();
}

void MenuComponent_AchievementDisplay_Panel::OnClosed()
{
    MenuComponent_AchievementDisplay::OnClosed();
    for (uint32_t i = 0; i < panels_.size(); ++i)
        RunPanelList(i, kInitList);
}

void MenuComponent_AchievementDisplay_Panel::ShowPanel(uint32_t index)
{
    if (!built_ || (DisplayState() & kListReceived) == 0 || index >= panels_.size())
        return;
    RunPanelList(index, kShowList);
    current_ = index;
}

void MenuComponent_AchievementDisplay_Panel::Step(bool forward)
{
    if (!built_ || (DisplayState() & kListReceived) == 0 || panels_.empty())
        return;
    RunPanelList(current_, kHideList);
    const uint32_t count = uint32_t(panels_.size());
    current_ = forward ? (current_ + 1) % count : (current_ + count - 1) % count;
    RunPanelList(current_, kShowList);
    SendFrameworkEvent(EventSourceColours, MenuCueMessage(kPanelCue, 0, nullptr));
}

void MenuComponent_AchievementDisplay_Panel::HandleInput(CUser* controller, int32_t input, float value)
{
    MenuComponent_AchievementDisplay::HandleInput(controller, input, value);
    if ((DisplayState() & kListReceived) == 0 || input != kVerticalInput)
        return;
    Step(value > 0.0f);
}

void MenuComponent_AchievementDisplay_Panel::StopActionLists(CActionListRunner* releaser)
{
    MenuComponent_AchievementDisplay::StopActionLists(releaser);
    if (releaser == nullptr)
        return;
    for (const Panel& panel : panels_)
        for (CQActionListEntry* list : panel.lists)
            if (list != nullptr)
                releaser->Withdraw(list);
}

} // namespace korvex::framework::menu
