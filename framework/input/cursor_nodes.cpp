#include "framework/input/cursor_nodes.h"

#include "engine/behaviours/data_table_behaviour.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/overlays/screen_units.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace korvex::framework::cursor {

const uint32_t kExtendedCursorListFields[kExtendedCursorFields + 1] = {
    0,          kExtendedCursorGroupField, kExtendedCursorNumberField, 0xa2f55666, 0x7aa23864,
    0x286e56fd, 0x38367dc9,                0x54453ddb,                 0x441d16ef, 0x0973da87,
    0xd124b485, 0xd1ad4784,                0x4a23a745,                 0x5e194835,
};

const uint32_t kCursorImageAssetFields[kCursorImageAssets] = {0xa26d47c9, 0xaf2e6110, 0xabef7ca7, 0xb5a82ca2,
                                                              0xb1693115, 0xbc2a17cc, 0xb8eb0a7b};

namespace {

constexpr int32_t kNodeSetAllocId = kFrameworkAllocUsers;
constexpr int32_t kRunnerAllocId = kFrameworkAllocMainMenu;
constexpr float kAtOnce = 0.0f;

enum ChildKinds : int32_t { kChildrenNone = 0, kChildrenBasic = 1, kChildrenExtended = 2 };

OverlayCallsPort& Overlays()
{
    return GetOverlayCallsPort();
}

bool IsExtendedRecord(CQEntityClass* record)
{
    return record != nullptr && record->IsKindOf(kExtendedCursorClass);
}

CQEntityClass* RecordOf(CQBehaviour* overlay)
{
    CQWorldNode* node = overlay != nullptr ? overlay->node : nullptr;
    return node != nullptr ? node->EntityInstance() : nullptr;
}

// Fields 1 and 2 of an extended record: its group number and cursor number.
bool RecordIsFor(CQEntityClass* record, int32_t group, int32_t number)
{
    const uint8_t* groupField = FindFrameworkField(record, kExtendedCursorGroupField);
    const uint8_t* numberField = FindFrameworkField(record, kExtendedCursorNumberField);
    if (groupField == nullptr || numberField == nullptr)
        return false;
    int32_t storedNumber = 0;
    __builtin_memcpy(&storedNumber, numberField, sizeof storedNumber);
    return int32_t(*groupField) == group && storedNumber == number;
}

template <class Visit>
void ForEachChild(CQWorldNode* root, Visit visit)
{
    CQWorldNode* first = root != nullptr ? root->FirstChild().Resolve() : nullptr;
    if (first == nullptr)
        return;
    CQWorldNode* at = first;
    do {
        if (!visit(at))
            return;
        at = at->NextSibling().Resolve();
    } while (at != nullptr && at != first);
}

CQBehaviour* OverlayOf(CQWorldNode* node)
{
    return node != nullptr ? node->GetBehaviour(kBehaviourKindOverlay) : nullptr;
}

int32_t ImageKeyOf(CQEntityClass* entry)
{
    const uint8_t* field = FindFrameworkField(entry, kCursorImageKeyField);
    int32_t key = -1;
    if (field != nullptr)
        __builtin_memcpy(&key, field, sizeof key);
    return key;
}

CQResource* ImageOf(CQEntityClass* entry, int32_t index)
{
    if (entry == nullptr || index < 0 || index >= kCursorImageAssets)
        return nullptr;
    const uint8_t* field = FindFrameworkField(entry, kCursorImageAssetFields[index]);
    return field != nullptr ? reinterpret_cast<const AssetValue*>(field)->handle : nullptr;
}

} // namespace

// ---- CursorNode -----------------------------------------------------------------------------

void CursorNode::UpdatePosition()
{
    if (cursor == nullptr || overlay == nullptr)
        return;
    OverlayPlacement placement;
    Overlays().GetPlacement(overlay, &placement);
    float position[2];
    cursor->GetPositionXY(position);
    FrameworkToScreenUnits(position, placement.contextWidth, placement.contextHeight);
    Overlays().AlterToPosition(overlay, position[0], position[1], kAtOnce);
}

void CursorNode::Hide()
{
    if (overlay != nullptr)
        Overlays().AlterToAlpha(overlay, 0, kAtOnce);
}

void CursorNode::SetImage(int32_t, CQResource* texture, CQBehaviour*)
{
    if (texture != nullptr && overlay != nullptr && Overlays().AcceptsKind(overlay, kOverlayKindTexture))
        Overlays().SetTexture(overlay, texture);
}

void CursorNode::SetVisible(int32_t visible, int32_t, int32_t)
{
    if (overlay != nullptr)
        Overlays().AlterToAlpha(overlay, visible == 1 ? kOverlayOpaque : 0, kCursorFadeSeconds);
}

void CursorNode::OnPointerVisible(int32_t pointerVisible)
{
    if (overlay != nullptr)
        Overlays().AlterToAlpha(overlay, pointerVisible != 0 ? 0 : kOverlayOpaque, kCursorFadeSeconds);
}

// ---- CursorNodeExtended ---------------------------------------------------------------------

bool CursorNodeExtended::RunList(int32_t number)
{
    if (record == nullptr || overlay == nullptr || runner == nullptr || number < kListEnterState1 ||
        number > kExtendedCursorFields)
        return false;
    const uint8_t* field = FindFrameworkField(record, kExtendedCursorListFields[number]);
    CQActionListEntry* list = field != nullptr ? *reinterpret_cast<CQActionListEntry* const*>(field) : nullptr;
    if (list == nullptr)
        return false;
    const CQFrameworkActionContext context(runner, nullptr, overlay->node, overlay, nullptr);
    return runner->Run(list, context, 0);
}

void CursorNodeExtended::SetImage(int32_t key, CQResource* texture, CQBehaviour* onto)
{
    CursorNode::SetImage(key, texture, onto);
    if (onto == nullptr || cursor == nullptr || onto == overlay)
        return;
    OverlayLook look;
    OverlayPlacement placement;
    if (overlay != nullptr) {
        Overlays().GetLook(overlay, &look);
        Overlays().GetPlacement(overlay, &placement);
    }
    Overlays().AlterToAlpha(onto, look.alpha, kAtOnce);
    Overlays().AlterToPosition(onto, placement.x, placement.y, kAtOnce);
    Overlays().AlterToOrientation(onto, look.angle, kAtOnce);
    Overlays().AlterToScale(onto, look.scaleX, look.scaleY, kAtOnce);
    Overlays().UpdateNodeTransform(onto);
    if (overlay != nullptr)
        Overlays().AlterToAlpha(overlay, 0, kAtOnce);
    overlay = onto;
}

void CursorNodeExtended::SetVisible(int32_t visible, int32_t b, int32_t c)
{
    if (record == nullptr || overlay == nullptr) {
        CursorNode::SetVisible(visible, b, c);
        return;
    }
    if (visible != 0) {
        RunList(kListShown);
        RunList(kListEnterState0);
    } else {
        RunList(kListHidden);
    }
}

void CursorNodeExtended::OnStateChange(int32_t previous, int32_t current)
{
    static constexpr int32_t kLeave[] = {0, kListLeaveState1, kListLeaveState2, kListLeaveState3};
    static constexpr int32_t kEnter[] = {kListEnterState0, kListEnterState1, kListEnterState2, kListEnterState3};
    if (record == nullptr || overlay == nullptr)
        return;
    if (previous >= 1 && previous <= 3)
        RunList(kLeave[previous]);
    if (current >= 0 && current <= 3)
        RunList(kEnter[current]);
}

void CursorNodeExtended::OnPointerVisible(int32_t pointerVisible)
{
    if (record == nullptr || overlay == nullptr)
        return;
    RunList(pointerVisible != 0 ? kListPointerShown : kListPointerHidden);
}

// ---- CursorNodeSet --------------------------------------------------------------------------

CursorNodeSet::CursorNodeSet(CQWorldNode* cursorRoot, CQWorldNode* imageNode, CMessageDispatcher* dispatcher,
                             LocalUserTest isLocal)
    : dispatcher_(dispatcher), isLocal_(isLocal), extendedOverlays_(*GetFrameworkAllocParams(kNodeSetAllocId))
{
    runner_ = new CActionListRunner(kRunnerAllocId);
    BuildNodes(cursorRoot);
    HideAll();
    if (imageNode != nullptr)
        images_ = static_cast<CQBehaviourDataTable*>(imageNode->GetBehaviour(kBehaviourKindDataTable));
    if (dispatcher_ != nullptr) {
        dispatcher_->AddHandler(CursorPressMessage::TypeId(), &OnCursorPress, this);
        dispatcher_->AddHandler(CursorGroupRefreshMessage::TypeId(), &OnGroupRefresh, this);
    }
}

CursorNodeSet::~CursorNodeSet()
{
    if (dispatcher_ != nullptr) {
        dispatcher_->RemoveHandler(CursorPressMessage::TypeId(), &OnCursorPress);
        dispatcher_->RemoveHandler(CursorGroupRefreshMessage::TypeId(), &OnGroupRefresh);
    }
    delete runner_;
    runner_ = nullptr;
    for (int32_t g = 0; g < groupCount_; ++g) {
        for (int32_t n = 0; n < groups_[g].nodeCount; ++n) {
            if (groups_[g].nodes[n] != nullptr)
                groups_[g].nodes[n]->Release();
            groups_[g].nodes[n] = nullptr;
        }
        groups_[g].nodeCount = 0;
    }
    groupCount_ = 0;
    extendedOverlays_.Clear();
}

template <class Node>
Node* CursorNodeSet::CreateNode()
{
    static const uint32_t kindHash = HashName(Node::kClassName);
    uint32_t flag = 0;
    void* made = CreateRefCountedObject(kindHash, nullptr, nullptr, &flag, GetFrameworkAllocParams(kNodeSetAllocId));
    if (made == nullptr)
        bkMessage("CursorNodeSet: no cursor node of the class \"%s\" could be made\n", Node::kClassName);
    return static_cast<Node*>(made);
}

int32_t CursorNodeSet::ClassifyChildren(CQWorldNode* root)
{
    bool basic = false;
    bool extended = false;
    ForEachChild(root, [&](CQWorldNode* child) {
        if (OverlayOf(child) == nullptr)
            return true;
        if (IsExtendedRecord(child->EntityInstance()))
            extended = true;
        else
            basic = true;
        return !(basic && extended);
    });
    if (basic && extended)
        return kChildrenNone;
    return basic ? kChildrenBasic : extended ? kChildrenExtended : kChildrenNone;
}

void CursorNodeSet::BuildNodes(CQWorldNode* root)
{
    const int32_t kinds = ClassifyChildren(root);
    if (kinds == kChildrenBasic) {
        ForEachChild(root, [&](CQWorldNode* child) {
            CQBehaviour* overlay = OverlayOf(child);
            if (overlay == nullptr)
                return true;
            if (auto* node = CreateNode<CursorNodeBasic>()) {
                node->overlay = overlay;
                groups_[0].nodes[0] = node;
                groups_[0].nodeCount = 1;
                groupCount_ = 1;
            }
            return false;  // the group has room for one node
        });
        return;
    }
    if (kinds != kChildrenExtended)
        return;
    uint32_t count = 0;
    ForEachChild(root, [&](CQWorldNode* child) {
        if (OverlayOf(child) != nullptr && IsExtendedRecord(child->EntityInstance()))
            ++count;
        return true;
    });
    extendedOverlays_.Reserve(count);
    ForEachChild(root, [&](CQWorldNode* child) {
        if (CQBehaviour* overlay = OverlayOf(child); overlay != nullptr && IsExtendedRecord(child->EntityInstance()))
            extendedOverlays_.PushBack(overlay);
        return true;
    });
    for (uint32_t i = 0; i < extendedOverlays_.Count(); ++i) {
        CQEntityClass* record = RecordOf(extendedOverlays_[i]);
        if (!RecordIsFor(record, 0, 0))
            continue;
        if (auto* node = CreateNode<CursorNodeExtended>()) {
            node->overlay = extendedOverlays_[i];
            node->record = record;
            node->runner = runner_;
            groups_[0].nodes[0] = node;
            groups_[0].nodeCount = 1;
            groupCount_ = 1;
        }
        return;
    }
}

int32_t CursorNodeSet::NodeCount(int32_t group) const
{
    return group >= 0 && group < groupCount_ ? groups_[group].nodeCount : 0;
}

template <class Visit>
void CursorNodeSet::ForNodesShowing(const CCursor* cursor, Visit visit) const
{
    for (int32_t g = 0; g < groupCount_; ++g) {
        for (int32_t n = 0; n < groups_[g].nodeCount; ++n) {
            if (groups_[g].nodes[n] != nullptr && groups_[g].nodes[n]->cursor == cursor)
                visit(groups_[g].nodes[n]);
        }
    }
}

void CursorNodeSet::HideAll()
{
    for (int32_t g = 0; g < groupCount_; ++g) {
        for (int32_t n = 0; n < groups_[g].nodeCount; ++n)
            groups_[g].nodes[n]->Hide();
    }
    for (uint32_t i = 0; i < extendedOverlays_.Count(); ++i)
        Overlays().AlterToAlpha(extendedOverlays_[i], 0, kAtOnce);
}

void CursorNodeSet::BindCursors(const CursorList* lists, int32_t listCount)
{
    if (lists == nullptr)
        return;
    for (int32_t g = 0; g < groupCount_ && g < listCount; ++g) {
        for (int32_t n = 0; n < groups_[g].nodeCount && n < kCursorListCapacity; ++n) {
            groups_[g].nodes[n]->cursor = lists[g].cursors[n];
            groups_[g].nodes[n]->OnBound();
        }
    }
}

void CursorNodeSet::NotifyState(CCursor* cursor, int32_t previous)
{
    if (cursor == nullptr)
        return;
    ForNodesShowing(cursor, [&](CursorNode* node) { node->OnStateChange(previous, cursor->state); });
}

void CursorNodeSet::RefreshVisibility(CCursor* cursor)
{
    if (cursor == nullptr)
        return;
    ForNodesShowing(cursor, [&](CursorNode* node) { node->SetVisible(cursor->IsVisible() ? 1 : 0, 1, 0); });
    ApplyGroupImages();
}

void CursorNodeSet::Update()
{
    CActionListRunner* previous = CActionListRunner::SetCurrent(runner_);
    runner_->UpdateQueue();
    runner_->UpdateRunning();
    CActionListRunner::SetCurrent(previous);
    for (int32_t g = 0; g < groupCount_; ++g) {
        for (int32_t n = 0; n < groups_[g].nodeCount; ++n)
            groups_[g].nodes[n]->UpdatePosition();
    }
}

bool CursorNodeSet::HasNode(const CCursor* cursor) const
{
    bool found = false;
    ForNodesShowing(cursor, [&](CursorNode*) { found = true; });
    return cursor != nullptr && found;
}

void CursorNodeSet::OnPointerVisible(CCursor* cursor, int pointerVisible)
{
    ForNodesShowing(cursor, [&](CursorNode* node) { node->OnPointerVisible(pointerVisible); });
}

CQEntityClass* CursorNodeSet::FindImageRow(int32_t key) const
{
    if (images_ == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < images_->RowCount(); ++i) {
        CQEntityClass* row = images_->RowAt(i);
        if (row != nullptr && ImageKeyOf(row) == key)
            return row;
    }
    return nullptr;
}

void CursorNodeSet::ApplyGroupImages()
{
    if (FindImageRow(kImageKeyEnabled) == nullptr)
        return;
    for (int32_t g = 0; g < groupCount_; ++g) {
        CQEntityClass* entry = FindImageRow(groups_[g].imageKey);
        if (entry == nullptr)
            continue;
        for (int32_t n = 0; n < groups_[g].nodeCount; ++n) {
            if (groups_[g].nodes[n]->cursor != nullptr)
                groups_[g].nodes[n]->SetImage(groups_[g].imageKey, ImageOf(entry, g), nullptr);
        }
    }
}

void CursorNodeSet::ApplyImageRow(int32_t group, int32_t index, CQEntityClass* entry, int32_t storeKey, int32_t force)
{
    if (group < 0 || group >= groupCount_ || entry == nullptr)
        return;
    Group& g = groups_[group];
    const int32_t key = ImageKeyOf(entry);
    if (storeKey == 1)
        g.imageKey = key;
    if (g.pressed != 0 && force == 0)
        return;
    for (int32_t n = 0; n < g.nodeCount; ++n) {
        if (g.nodes[n]->cursor != nullptr)
            g.nodes[n]->SetImage(key, ImageOf(entry, index), nullptr);
    }
}

void CursorNodeSet::OnCursorPress(const Delegate* message, void* context)
{
    const auto* press = static_cast<const CursorPressMessage*>(message);
    auto* self = static_cast<CursorNodeSet*>(context);
    if (!self->IsLocal(press->user) || self->groupCount_ == 0)
        return;
    CQEntityClass* entry = press->pressed != 0 ? self->FindImageRow(kImageKeyPressed)
                                               : self->FindImageRow(self->groups_[0].imageKey);
    if (entry == nullptr)
        return;
    self->groups_[0].pressed = press->pressed == 1 ? 1 : 0;
    self->ApplyImageRow(0, 0, entry, 0, 1);
}

void CursorNodeSet::OnGroupRefresh(const Delegate* message, void* context)
{
    const auto* refresh = static_cast<const CursorGroupRefreshMessage*>(message);
    auto* self = static_cast<CursorNodeSet*>(context);
    if (!self->IsLocal(refresh->user))
        return;
    for (uint32_t i = 0; i < self->extendedOverlays_.Count(); ++i) {
        CQBehaviour* overlay = self->extendedOverlays_[i];
        if (!RecordIsFor(RecordOf(overlay), 0, refresh->number))
            continue;
        for (int32_t g = 0; g < self->groupCount_; ++g) {
            if (self->groups_[g].nodeCount > 0)
                self->groups_[g].nodes[0]->SetImage(refresh->number, nullptr, overlay);
        }
        break;
    }
    CQEntityClass* entry = self->FindImageRow(refresh->number);
    if (entry == nullptr)
        return;
    for (int32_t g = 0; g < self->groupCount_; ++g)
        self->ApplyImageRow(0, 0, entry, 1, 0);
}

// ---- The manager's seam ---------------------------------------------------------------------

namespace {

constinit SeamSlot<CursorNodesPort> g_nodesPort;

} // namespace

CursorNodeSetPort* CursorNodesPort::CreateNodeSet(CQWorldNode* cursorRoot, CQWorldNode* imageNode,
                                                  CMessageDispatcher* dispatcher, LocalUserTest isLocal)
{
    return new CursorNodeSet(cursorRoot, imageNode, dispatcher, isLocal);
}

CursorNodesPort& GetCursorNodesPort()
{
    return g_nodesPort.Get();
}

CursorNodesPort* SetCursorNodesPort(CursorNodesPort* port)
{
    return g_nodesPort.Set(port);
}

} // namespace korvex::framework::cursor
