#include "game/menu/game_menu_items.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "game/menu/game_menu_fields.h"
#include "platform/kernel/base/name_hash.h"

#include <cstdio>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

constexpr int kLinear = 0;
constexpr int kScrollEasing = 3;
constexpr float kAtOnce = 0.0f;
constexpr float kHidden = 0.0f;
constexpr float kWhite = 255.0f;
constexpr int32_t kInputVertical = 2;
constexpr int32_t kInputHorizontal = 3;
constexpr int32_t kInputFineDown = 8;
constexpr int32_t kInputFineUp = 9;

float ChannelOf(const BehaviourOverlay* overlay, int channel)
{
    return overlay->channels.channel[channel].value;
}

BehaviourOverlay* NodeFieldOverlay(CQEntityClass* data, const char* field, CQWorldNode* context)
{
    return korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, HashName(field), context));
}

} // namespace

// ---- the leaderboard display ----------------------------------------------------------------

uint32_t CWendral_MenuComponent_LeaderboardDisplay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuComponent_LeaderboardDisplay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent_LeaderboardDisplay_FadeDisplay::IsA(typeId);
}

void CWendral_MenuComponent_LeaderboardDisplay::Init(MenuSystem* menuSystem, CActionListRunner* listRunner,
                                                     CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent_LeaderboardDisplay_FadeDisplay::Init(menuSystem, listRunner, source, heapId);
    CQWorldNode* hidden = ResolveFrameworkNodeField(Data(), HashName(kGameLeaderboardHiddenField), node);
    if (hidden != nullptr && !hidden->IsNone())
        hidden->Show(0, 1);
}

void CWendral_MenuComponent_LeaderboardDisplay::HandleInput(CUser* controller, int32_t input, float value)
{
    if (input == kInputProfile) {
        ShowSelectedGamerCard(controller);
        return;
    }
    if (input == kInputIgnored)
        return;
    MenuComponent_LeaderboardDisplay_FadeDisplay::HandleInput(controller, input, value);
}

// ---- the value slider -------------------------------------------------------------------------

uint32_t CWendral_MenuItem_SimpleValueSliderBar::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuItem_SimpleValueSliderBar::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuItem::IsA(typeId);
}

void CWendral_MenuItem_SimpleValueSliderBar::Init(MenuSystem* menuSystem, CActionListRunner* listRunner,
                                                  CMessageBroadcaster* source, int32_t heapId)
{
    MenuItem::Init(menuSystem, listRunner, source, heapId);
    for (uint32_t i = 0; i < kOverlayCount; ++i)
        overlays_[i] = NodeFieldOverlay(Data(), kSimpleSliderOverlayFields[i], node);
}

void CWendral_MenuItem_SimpleValueSliderBar::SetSliderValues(int32_t newValue, int32_t coarse, int32_t fine)
{
    value_ = newValue;
    initialValue_ = newValue;
    coarseStep_ = coarse;
    fineStep_ = fine;
    ShowValue();
}

void CWendral_MenuItem_SimpleValueSliderBar::ShowValue()
{
    BehaviourOverlay* text = overlays_[kValueText];
    if (text != nullptr && text->IsA(BehaviourStringOverlay::GetTypeId()))
        static_cast<BehaviourStringOverlay*>(text)->SetInt(value_);
}

void CWendral_MenuItem_SimpleValueSliderBar::Step(int32_t by)
{
    // In 64 bits: a large step near the ends neither wraps nor overflows.
    int64_t next = int64_t(value_) + int64_t(by);
    if (next < 0)
        next = 0;
    else if (next > INT32_MAX)
        next = INT32_MAX;
    value_ = int32_t(next);
    ShowValue();
}

int CWendral_MenuItem_SimpleValueSliderBar::HandleInput(CUser*, int32_t input, float value)
{
    switch (input) {
    case kInputHorizontal: Step(value < 0.0f ? -coarseStep_ : coarseStep_); break;
    case kInputFineDown: Step(-fineStep_); break;
    case kInputFineUp: Step(fineStep_); break;
    default: break;
    }
    return 0;
}

// ---- the animated list box --------------------------------------------------------------------

CWendral_MenuItem_ListBox::~CWendral_MenuItem_ListBox()
{
    ReleaseRowLists();
}

uint32_t CWendral_MenuItem_ListBox::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuItem_ListBox::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuItem_SingleIndexItem::IsA(typeId);
}

uint32_t CWendral_MenuItem_ListBox::EntryCount() const
{
    return Source().IsSet() ? Source().GetRowCount() : 0;
}

uint32_t CWendral_MenuItem_ListBox::WrapEntry(int64_t i) const
{
    // Modulo the count, not one correction: more rows than twice the entries reach further.
    const int64_t n = int64_t(EntryCount());
    if (n == 0)
        return 0;
    int64_t r = i % n;
    if (r < 0)
        r += n;
    return uint32_t(r);
}

void CWendral_MenuItem_ListBox::SetEntryFlag(uint32_t entry, uint8_t flag)
{
    if (entry < flags_.Count())
        flags_[entry] = flag;
}

uint8_t CWendral_MenuItem_ListBox::EntryFlag(uint32_t entry) const
{
    return entry < flags_.Count() ? flags_[entry] : 0;
}

void CWendral_MenuItem_ListBox::RestPosition(int32_t row, float* xy) const
{
    const int axis = horizontal_ ? 0 : 1;
    xy[0] = origin_[0];
    xy[1] = origin_[1];
    xy[axis] -= float(row) * distance_;
}

void CWendral_MenuItem_ListBox::Init(MenuSystem* menuSystem, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                     int32_t heapId)
{
    MenuItem_SingleIndexItem::Init(menuSystem, listRunner, source, heapId);
    CQEntityClass* data = Data();
    // The source and the parts are found before the row clones join the sector's names.
    CQWorldNode* sourceNode = ResolveFrameworkNodeField(data, HashName(kGameListSourceField), node);
    template_ = NodeFieldOverlay(data, kGameListRowTemplateField, node);
    highlight_ = NodeFieldOverlay(data, kGameListHighlightField, node);
    for (uint32_t i = 0; i < 2; ++i)
        arrows_[i] = NodeFieldOverlay(data, kGameListArrowFields[i], node);
    horizontal_ = FrameworkFieldOr<uint8_t>(data, HashName(kGameListHorizontalField), 0) != 0;
    distance_ = FrameworkFieldOr<float>(data, HashName(kGameListRowDistanceField), 0.0f);
    sideAlpha_ = float(FrameworkFieldOr<uint16_t>(data, HashName(kGameListSideAlphaField), 0));
    for (uint32_t i = 0; i < 2; ++i)
        centreScale_[i] = FrameworkFieldOr<float>(data, HashName(kGameListCentreScaleFields[i]), 1.0f);
    for (BehaviourOverlay* overlay : {template_, highlight_, arrows_[0], arrows_[1]})
        if (overlay != nullptr)
            overlay->AlterToAlpha(kHidden, kAtOnce, kLinear, 0);
    if (horizontal_) {
        for (BehaviourOverlay*& arrow : arrows_) {
            if (arrow != nullptr && arrow->node != nullptr)
                arrow->node->Show(0, 1);
            arrow = nullptr;
        }
    }
    if (rowCount_ == 0)
        BuildRows(heapId);
    incomingAlpha_ = kIncomingAlpha;
    BindSource(sourceNode);
    scrollTimer_.Start(true);
}

bool CWendral_MenuItem_ListBox::MakeRow(Row& row, BehaviourOverlay* overlay, int32_t heapId)
{
    if (overlay == nullptr || overlay->node == nullptr)
        return false;
    row.overlay = overlay;
    const AllocParams* params = GetFrameworkAllocParams(heapId);
    for (uint32_t i = 0; i < 2; ++i)
        if (CQActionListEntry* list = FieldList(HashName(kGameListRowListFields[i])))
            row.lists[i] = CloneActionList(list, overlay->node->Sector(), overlay->node, params);
    return true;
}

void CWendral_MenuItem_ListBox::BuildRows(int32_t heapId)
{
    if (template_ == nullptr || template_->node == nullptr)
        return;
    uint32_t wanted = FrameworkFieldOr<uint32_t>(Data(), HashName(kGameListVisibleRowsField), 0);
    if (wanted > kMaxRows)
        wanted = kMaxRows;
    if (wanted == 0)
        return;
    origin_[0] = ChannelOf(template_, kOverlayPositionX);
    origin_[1] = ChannelOf(template_, kOverlayPositionY);
    CQWorldNode* templateNode = template_->node;
    const int32_t nameNumber = int32_t(templateNode->NameHash());
    const AllocParams* params = GetFrameworkAllocParams(heapId);
    const auto clone = [&](const char* name) {
        return korvex::overlay::NodeOverlay(
            templateNode->Clone(templateNode, templateNode->Sector(), 1, name, 1, 0, 0, params));
    };
    char name[40];
    if (!MakeRow(rows_[0], template_, heapId))
        return;
    rowCount_ = 1;
    for (uint32_t i = 1; i < wanted; ++i) {
        std::snprintf(name, sizeof name, "%d%d", int(nameNumber), int(i));
        if (!MakeRow(rows_[rowCount_], clone(name), heapId))
            break;
        ++rowCount_;
    }
    std::snprintf(name, sizeof name, "%dTop", int(nameNumber));
    MakeRow(top_, clone(name), heapId);
    std::snprintf(name, sizeof name, "%dBelow", int(nameNumber));
    MakeRow(below_, clone(name), heapId);
    LayOut(kAtOnce);
}

void CWendral_MenuItem_ListBox::ComputeRowEntries()
{
    const int64_t first = int64_t(centre_) - int64_t(rowCount_ / 2);
    for (uint32_t r = 0; r < rowCount_; ++r)
        rowEntries_[r] = WrapEntry(first + int64_t(r));
}

void CWendral_MenuItem_ListBox::LayOut(float duration)
{
    float xy[2];
    for (uint32_t r = 0; r < rowCount_; ++r) {
        RestPosition(int32_t(r), xy);
        rows_[r].overlay->AlterToPosition(xy[0], xy[1], duration, kLinear, 0);
    }
    // The spares wait out of sight, one row before the first and one past the last.
    if (top_.overlay != nullptr) {
        RestPosition(-1, xy);
        top_.overlay->AlterToPosition(xy[0], xy[1], duration, kLinear, 0);
        top_.overlay->AlterToAlpha(kHidden, duration, kLinear, 0);
    }
    if (below_.overlay != nullptr) {
        RestPosition(int32_t(rowCount_), xy);
        below_.overlay->AlterToPosition(xy[0], xy[1], duration, kLinear, 0);
        below_.overlay->AlterToAlpha(kHidden, duration, kLinear, 0);
    }
}

void CWendral_MenuItem_ListBox::PaintRow(const Row& row, uint32_t entry, float alpha, float scaleX, float scaleY,
                                         float duration)
{
    Source().Populate(row.overlay, entry);
    const bool red = EntryFlag(entry) == kEntryFlagged;
    row.overlay->AlterToRGB(kWhite, red ? 0.0f : kWhite, red ? 0.0f : kWhite, kAtOnce, kLinear, 0);
    row.overlay->AlterToAlpha(alpha, duration, kLinear, 0);
    row.overlay->AlterToScale(scaleX, scaleY, duration, kLinear, 0);
}

void CWendral_MenuItem_ListBox::Paint(float duration)
{
    // Without entries there is nothing to show: the rows go out rather than keep stale text.
    if (EntryCount() == 0) {
        for (uint32_t r = 0; r < rowCount_; ++r)
            rows_[r].overlay->AlterToAlpha(kHidden, duration, kLinear, 0);
        return;
    }
    const uint32_t centreRow = CentreRow();
    for (uint32_t r = 0; r < rowCount_; ++r) {
        if (r == centreRow)
            PaintRow(rows_[r], rowEntries_[r], kCentreAlpha, centreScale_[0], centreScale_[1], duration);
        else
            PaintRow(rows_[r], rowEntries_[r], sideAlpha_, 1.0f, 1.0f, duration);
    }
}

void CWendral_MenuItem_ListBox::MoveHighlight(float duration)
{
    if (highlight_ == nullptr || rowCount_ == 0)
        return;
    float xy[2];
    RestPosition(int32_t(CentreRow()), xy);
    highlight_->AlterToPosition(xy[0], xy[1], duration, kLinear, 0);
}

void CWendral_MenuItem_ListBox::FadeArrows(float alpha, float duration)
{
    for (BehaviourOverlay* arrow : arrows_)
        if (arrow != nullptr)
            arrow->AlterToAlpha(alpha, duration, kLinear, 0);
}

int CWendral_MenuItem_ListBox::HandleInput(CUser* controller, int32_t input, float value)
{
    if (scrollTimer_.IsRunning() && scrollTimer_.GetElapsedSeconds() < kInputGateSeconds)
        return 0;
    if (MenuItem_SingleIndexItem::HandleInput(controller, input, value) == 1)
        return 1;
    if (!active_)
        return 0;
    if (horizontal_ && input == kInputHorizontal) {
        if (value < 0.0f)
            IncrementIndex(1);
        else
            DecrementIndex(1);
    } else if (!horizontal_ && input == kInputVertical) {
        if (value > 0.0f)
            IncrementIndex(1);
        else
            DecrementIndex(1);
    }
    return 0;
}

void CWendral_MenuItem_ListBox::OnIncremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnIncremented(n);
    Scroll(true);
    FadeArrows(kArrowAlpha, kScrollSeconds);
}

void CWendral_MenuItem_ListBox::OnDecremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnDecremented(n);
    Scroll(false);
    FadeArrows(kArrowAlpha, kScrollSeconds);
}

void CWendral_MenuItem_ListBox::Scroll(bool next)
{
    // Without entries nothing moves into sight.
    if (rowCount_ == 0 || EntryCount() == 0)
        return;
    // A scroll that has run its time but not yet come to rest does so first, so that this one
    // starts from the resting rows.
    if (scrolling_)
        Settle();
    const int axis = horizontal_ ? 0 : 1;
    const float by = next ? distance_ : -distance_;
    const uint32_t oldCentre = CentreRow();
    float xy[2];
    for (uint32_t r = 0; r < rowCount_; ++r) {
        RestPosition(int32_t(r), xy);
        xy[axis] += by;
        rows_[r].overlay->AlterToPosition(xy[0], xy[1], kScrollSeconds, kScrollEasing, 0);
    }
    rows_[oldCentre].overlay->AlterToAlpha(sideAlpha_, kScrollSeconds, kLinear, 0);
    rows_[oldCentre].overlay->AlterToScale(1.0f, 1.0f, kScrollSeconds, kLinear, 0);
    // The row moving into the centre: the next one down the list, or the one before.
    const int32_t arriving = next ? int32_t(oldCentre) + 1 : int32_t(oldCentre) - 1;
    if (arriving >= 0 && uint32_t(arriving) < rowCount_) {
        rows_[arriving].overlay->AlterToAlpha(kCentreAlpha, kScrollSeconds, kLinear, 0);
        rows_[arriving].overlay->AlterToScale(centreScale_[0], centreScale_[1], kScrollSeconds, kLinear, 0);
    }
    Row& leaving = next ? rows_[0] : rows_[rowCount_ - 1];
    leaving.overlay->AlterToAlpha(kHidden, kScrollSeconds, kLinear, 0);
    centre_ = next ? WrapEntry(int64_t(centre_) + 1) : WrapEntry(int64_t(centre_) - 1);
    ComputeRowEntries();
    // The spare on the incoming side shows what the row it slides into shows once at rest.
    Row& incoming = next ? below_ : top_;
    if (incoming.overlay != nullptr && EntryCount() != 0) {
        const uint32_t entry = next ? rowEntries_[rowCount_ - 1] : rowEntries_[0];
        RestPosition(next ? int32_t(rowCount_) : -1, xy);
        incoming.overlay->AlterToPosition(xy[0], xy[1], kAtOnce, kLinear, 0);
        PaintRow(incoming, entry, kHidden, 1.0f, 1.0f, kAtOnce);
        xy[axis] += by;
        incoming.overlay->AlterToPosition(xy[0], xy[1], kScrollSeconds, kScrollEasing, 0);
        incoming.overlay->AlterToAlpha(incomingAlpha_, kScrollSeconds, kLinear, 0);
    }
    scrolling_ = true;
    scrollTimer_.Start(true);
}

void CWendral_MenuItem_ListBox::Settle()
{
    LayOut(kAtOnce);
    Paint(kAtOnce);
    scrolling_ = false;
}

void CWendral_MenuItem_ListBox::OnSectorUpdate()
{
    MenuItem_SingleIndexItem::OnSectorUpdate();
    if (scrolling_ && scrollTimer_.GetElapsedSeconds() >= kScrollSeconds)
        Settle();
}

void CWendral_MenuItem_ListBox::OnIndexChanged()
{
    MenuItem_SingleIndexItem::OnIndexChanged();
    const uint32_t index = GetIndex();
    if (index < rowCount_) {
        centre_ = index;
        ComputeRowEntries();
    }
    if (!active_)
        return;
    for (uint32_t r = 0; r < rowCount_; ++r)
        if (rows_[r].lists[0] != nullptr)
            RunList(rows_[r].lists[0], rows_[r].overlay->node);
    FadeArrows(kArrowAlpha, kScrollSeconds);
    MoveHighlight(kAtOnce);
    Paint(kAtOnce);
}

int CWendral_MenuItem_ListBox::Select(uint32_t flags)
{
    const int result = MenuItem_SingleIndexItem::Select(flags);
    if (active_) {
        centre_ = WrapEntry(int64_t(GetIndex()));
        ComputeRowEntries();
        Paint(kAtOnce);
    }
    return result;
}

void CWendral_MenuItem_ListBox::RefreshRows()
{
    const uint32_t count = EntryCount();
    if (Model() != nullptr) {
        Model()->SetCount(count);
        if (Model()->index < rowCount_) {
            Model()->index = 0;
            centre_ = 0;
        } else {
            centre_ = WrapEntry(int64_t(Model()->index));
        }
    }
    LayOut(kScrollSeconds);
    ComputeRowEntries();
    Paint(kScrollSeconds);
}

void CWendral_MenuItem_ListBox::OnSourceChanged()
{
    const uint32_t count = EntryCount();
    const uint8_t clear = 0;
    flags_.Resize(0, nullptr);
    flags_.Resize(count, &clear);
    RefreshRows();
    FadeArrows(kArrowAlpha, kScrollSeconds);
    MoveHighlight(kAtOnce);
    active_ = Source().IsSet();
}

void CWendral_MenuItem_ListBox::RefreshDisplay(int argument)
{
    // Texts changed in place: the same entries painted again; otherwise new contents.
    if (argument != 0) {
        ComputeRowEntries();
        Paint(kAtOnce);
        return;
    }
    OnSourceChanged();
}

void CWendral_MenuItem_ListBox::RefreshItem()
{
    MenuItem_SingleIndexItem::RefreshItem();
    RefreshRows();
    if (active_) {
        FadeArrows(kArrowAlpha, kScrollSeconds);
        centre_ = 0;
        MoveHighlight(kAtOnce);
    }
}

void CWendral_MenuItem_ListBox::CollectActionLists(CActionListRunner* releaser)
{
    MenuItem_SingleIndexItem::CollectActionLists(releaser);
    if (releaser == nullptr)
        return;
    const auto withdraw = [releaser](const Row& row) {
        for (CQActionListEntry* list : row.lists)
            if (list != nullptr)
                releaser->Withdraw(list);
    };
    for (uint32_t r = 0; r < rowCount_; ++r)
        withdraw(rows_[r]);
    withdraw(top_);
    withdraw(below_);
}

void CWendral_MenuItem_ListBox::ReleaseRowLists()
{
    const auto release = [](Row& row) {
        for (CQActionListEntry*& list : row.lists) {
            if (list != nullptr) {
                DestroyActionList(list);
                list = nullptr;
            }
        }
    };
    for (uint32_t r = 0; r < rowCount_; ++r)
        release(rows_[r]);
    release(top_);
    release(below_);
}
