#include "framework/menu/menu_list_box.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourOverlay;

constexpr int kLinear = 0;
constexpr float kAtOnce = 0.0f;
constexpr float kShown = 127.0f;
constexpr int32_t kInputVertical = 2;

float ChannelOf(const BehaviourOverlay* overlay, int channel)
{
    return overlay->channels.channel[channel].value;
}

} // namespace

MenuItem_ListBox::~MenuItem_ListBox()
{
    ReleaseRowLists();
}

uint32_t MenuItem_ListBox::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuItem_ListBox::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuItem_SingleIndexItem::IsA(typeId);
}

void MenuItem_ListBox::OnSectorUpdate()
{
    MenuItem_SingleIndexItem::OnSectorUpdate();
    if (IsScrolling())
        CheckScroll();
}

void MenuItem_ListBox::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                            int32_t heapId)
{
    MenuItem_SingleIndexItem::Init(system, listRunner, source, heapId);
    // The rows live under the heap the item is started with; an array holds its allocation
    // parameters from its construction, so the empty one is made again with them.
    if (rows_.Count() == 0 && rows_.Capacity() == 0) {
        rows_.~CQArray<Row>();
        new (&rows_) CQArray<Row>(*GetFrameworkAllocParams(heapId));
    }
    CQEntityClass* data = Data();
    // The source is named before the row clones join the sector's names.
    CQWorldNode* sourceNode = ResolveFrameworkNodeField(data, kListBoxSourceKey, node);
    moreBelow_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kListBoxMoreBelowKey, node));
    moreAbove_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kListBoxMoreAboveKey, node));
    cursorBar_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kListBoxCursorBarKey, node));
    rowTemplate_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kListBoxRowTemplateKey, node));
    for (BehaviourOverlay* overlay : {moreBelow_, moreAbove_, cursorBar_, rowTemplate_})
        if (overlay != nullptr)
            overlay->AlterToAlpha(0.0f, kAtOnce, kLinear, 0);
    if (rows_.Count() == 0)
        BuildRows(heapId);
    BindSource(sourceNode);
}

bool MenuItem_ListBox::MakeRow(Row& row, BehaviourOverlay* overlay, int32_t heapId)
{
    if (overlay == nullptr)
        return false;
    row.overlay = overlay;
    const AllocParams* params = GetFrameworkAllocParams(heapId);
    if (CQActionListEntry* on = FieldList(kListBoxRowOnListKey))
        row.onList = CloneActionList(on, overlay->node->Sector(), overlay->node, params);
    if (CQActionListEntry* off = FieldList(kListBoxRowOffListKey))
        row.offList = CloneActionList(off, overlay->node->Sector(), overlay->node, params);
    return true;
}

void MenuItem_ListBox::BuildRows(int32_t heapId)
{
    if (rowTemplate_ == nullptr || rowTemplate_->node == nullptr)
        return;
    spacing_ = rowTemplate_->height + kRowGap;
    const float fit = spacing_ > 0.0f ? std::floor(height / spacing_) : 0.0f;
    // A box too small, a negative size or one that is not a number: no rows.
    if (!(fit >= 1.0f))
        return;
    const uint32_t count = fit >= float(kMaxRows) ? kMaxRows : uint32_t(fit);
    rows_.Reserve(count);
    if (rows_.Capacity() < count)
        return;
    CQWorldNode* templateNode = rowTemplate_->node;
    const int32_t signedName = int32_t(node->NameHash());
    const AllocParams* params = GetFrameworkAllocParams(heapId);
    char name[40];
    Row first;
    MakeRow(first, rowTemplate_, heapId);
    rows_.PushBack(first);
    for (uint32_t i = 1; i < count; ++i) {
        std::snprintf(name, sizeof name, "%d%d", int(signedName), int(i));
        CQWorldNode* clone = templateNode->Clone(templateNode, templateNode->Sector(), 1, name, 1, 0, 0, params);
        Row row;
        if (!MakeRow(row, korvex::overlay::NodeOverlay(clone), heapId))
            break;
        rows_.PushBack(row);
    }
    std::snprintf(name, sizeof name, "%dTop", int(signedName));
    MakeRow(top_, korvex::overlay::NodeOverlay(templateNode->Clone(templateNode, templateNode->Sector(), 1, name, 1,
                                                                   0, 0, params)),
            heapId);
    std::snprintf(name, sizeof name, "%dBelow", int(signedName));
    MakeRow(below_, korvex::overlay::NodeOverlay(templateNode->Clone(templateNode, templateNode->Sector(), 1, name,
                                                                     1, 0, 0, params)),
            heapId);
    firstRow_[0] = ChannelOf(rowTemplate_, kOverlayPositionX);
    firstRow_[1] = ChannelOf(rowTemplate_, kOverlayPositionY);
    topRow_[0] = firstRow_[0];
    topRow_[1] = firstRow_[1] + spacing_;
    belowRow_[0] = firstRow_[0];
    belowRow_[1] = firstRow_[1] - float(rows_.Count()) * spacing_;
}

uint32_t MenuItem_ListBox::VisibleRows() const
{
    const uint32_t entries = Source().GetRowCount();
    return entries < rows_.Count() ? entries : rows_.Count();
}

void MenuItem_ListBox::PlaceRows(float fade)
{
    for (uint32_t i = 0; i < rows_.Count(); ++i) {
        rows_[i].overlay->AlterToPosition(firstRow_[0], firstRow_[1] - float(i) * spacing_, kAtOnce, kLinear, 0);
        rows_[i].overlay->AlterToAlpha(0.0f, fade, kLinear, 0);
    }
    if (top_.overlay != nullptr) {
        top_.overlay->AlterToAlpha(0.0f, fade, kLinear, 0);
        top_.overlay->AlterToPosition(topRow_[0], topRow_[1], kAtOnce, kLinear, 0);
    }
    if (below_.overlay != nullptr) {
        below_.overlay->AlterToAlpha(0.0f, fade, kLinear, 0);
        below_.overlay->AlterToPosition(belowRow_[0], belowRow_[1], kAtOnce, kLinear, 0);
    }
}

void MenuItem_ListBox::FillRows(float fade)
{
    const uint32_t visible = VisibleRows();
    const uint32_t entries = Source().GetRowCount();
    for (uint32_t i = 0; i < visible && firstVisible_ + i < entries; ++i) {
        Source().Populate(rows_[i].overlay, firstVisible_ + i);
        rows_[i].overlay->AlterToAlpha(kShown, fade, kLinear, 0);
    }
}

void MenuItem_ListBox::Rebuild()
{
    cursorRow_ = 0;
    firstVisible_ = 0;
    if (Source().IsSet() && Model() != nullptr) {
        Model()->SetCount(Source().GetRowCount());
        Model()->index = 0;
        Model()->Validate(1);
    }
    PlaceRows(kFadeSeconds);
    FillRows(kFadeSeconds);
}

void MenuItem_ListBox::SetArrows()
{
    const uint32_t entries = Source().GetRowCount();
    const uint32_t index = GetIndex();
    const bool above = entries != 0 && index != 0;
    const bool below = entries != 0 && index + 1 != entries;
    if (moreAbove_ != nullptr)
        moreAbove_->AlterToAlpha(above ? kShown : 0.0f, kFadeSeconds, kLinear, 0);
    if (moreBelow_ != nullptr)
        moreBelow_->AlterToAlpha(below ? kShown : 0.0f, kFadeSeconds, kLinear, 0);
}

void MenuItem_ListBox::SetCursorBarVisibility()
{
    if (cursorBar_ != nullptr)
        cursorBar_->AlterToAlpha(Source().GetRowCount() != 0 ? kShown : 0.0f, kFadeSeconds, kLinear, 0);
}

void MenuItem_ListBox::MoveCursorBar(float duration)
{
    // Without rows the bar has nowhere to go and stays.
    if (cursorBar_ == nullptr || cursorRow_ >= rows_.Count())
        return;
    cursorBar_->AlterToPosition(firstRow_[0], firstRow_[1] - float(cursorRow_) * spacing_, duration, kLinear, 0);
}

void MenuItem_ListBox::RunRowList(CQActionListEntry* list, const Row& row)
{
    if (row.overlay != nullptr)
        RunList(list, row.overlay->node);
}

void MenuItem_ListBox::RunVisibleOffLists()
{
    const uint32_t visible = VisibleRows();
    for (uint32_t i = 0; i < visible; ++i)
        RunRowList(rows_[i].offList, rows_[i]);
}

void MenuItem_ListBox::RunCursorOnList()
{
    if (cursorRow_ < rows_.Count())
        RunRowList(rows_[cursorRow_].onList, rows_[cursorRow_]);
}

int MenuItem_ListBox::HandleInput(CUser* controller, int32_t input, float value)
{
    if (MenuItem_SingleIndexItem::HandleInput(controller, input, value) == 1)
        return 1;
    if (!IsActive() || input != kInputVertical || Model() == nullptr)
        return 0;
    const uint32_t entries = Model()->count;
    if (value > 0.0f) {
        if (entries != 0 && GetIndex() + 1 < entries)
            IncrementIndex(1);
    } else if (GetIndex() != 0) {
        DecrementIndex(1);
    }
    return 0;
}

int MenuItem_ListBox::Select(uint32_t flags)
{
    MenuItem_SingleIndexItem::Select(flags);
    if (!IsActive())
        return 1;
    RunCursorOnList();
    return 0;
}

void MenuItem_ListBox::Deselect(uint32_t flags)
{
    MenuItem_SingleIndexItem::Deselect(flags);
    if (IsActive() && cursorRow_ < rows_.Count())
        RunRowList(rows_[cursorRow_].offList, rows_[cursorRow_]);
}

void MenuItem_ListBox::RefreshItem()
{
    MenuItem_SingleIndexItem::RefreshItem();
    Rebuild();
    if (IsActive()) {
        SetArrows();
        MoveCursorBar(kAtOnce);
    }
}

void MenuItem_ListBox::CollectActionLists(CActionListRunner* releaser)
{
    MenuItem_SingleIndexItem::CollectActionLists(releaser);
    if (releaser == nullptr)
        return;
    auto withdraw = [releaser](const Row& row) {
        for (CQActionListEntry* list : {row.onList, row.offList})
            if (list != nullptr)
                releaser->Withdraw(list);
    };
    for (uint32_t i = 0; i < rows_.Count(); ++i)
        withdraw(rows_[i]);
    withdraw(top_);
    withdraw(below_);
}

void MenuItem_ListBox::ReleaseRowLists()
{
    auto release = [](Row& row) {
        for (CQActionListEntry** list : {&row.onList, &row.offList}) {
            if (*list != nullptr) {
                DestroyActionList(*list);
                *list = nullptr;
            }
        }
    };
    for (uint32_t i = 0; i < rows_.Count(); ++i)
        release(rows_[i]);
    release(top_);
    release(below_);
}

void MenuItem_ListBox::OnIndexChanged()
{
    MenuItem_SingleIndexItem::OnIndexChanged();
    const uint32_t count = rows_.Count();
    if (count == 0)
        return;
    const uint32_t index = GetIndex();
    if (index < count) {
        firstVisible_ = 0;
        cursorRow_ = index;
    } else {
        // The last row shows the current entry.
        cursorRow_ = count - 1;
        firstVisible_ = index - (count - 1);
    }
    if (!IsActive())
        return;
    RunVisibleOffLists();
    RunCursorOnList();
    SetArrows();
    MoveCursorBar(kAtOnce);
    FillRows(kAtOnce);
}

void MenuItem_ListBox::OnIncremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnIncremented(n);
    RowDown();
    SetArrows();
}

void MenuItem_ListBox::OnDecremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnDecremented(n);
    RowUp();
    SetArrows();
}

void MenuItem_ListBox::RowDown()
{
    if (rows_.Count() == 0)
        return;
    RunRowList(rows_[cursorRow_].offList, rows_[cursorRow_]);
    if (cursorRow_ + 1 < rows_.Count()) {
        ++cursorRow_;
        RunRowList(rows_[cursorRow_].onList, rows_[cursorRow_]);
        MoveCursorBar(kCursorSeconds);
        return;
    }
    Scroll(true);
}

void MenuItem_ListBox::RowUp()
{
    if (rows_.Count() == 0)
        return;
    RunRowList(rows_[cursorRow_].offList, rows_[cursorRow_]);
    if (cursorRow_ > 0) {
        --cursorRow_;
        RunRowList(rows_[cursorRow_].onList, rows_[cursorRow_]);
        MoveCursorBar(kCursorSeconds);
        return;
    }
    Scroll(false);
}

void MenuItem_ListBox::Scroll(bool forward)
{
    const float by = forward ? spacing_ : -spacing_;
    const uint32_t count = rows_.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const float y = firstRow_[1] - float(i) * spacing_ + by;
        rows_[i].overlay->AlterToPosition(firstRow_[0], y, kScrollSeconds, kLinear, 0);
    }
    Row& leaving = forward ? rows_[0] : rows_[count - 1];
    leaving.overlay->AlterToAlpha(0.0f, kScrollSeconds, kLinear, 0);
    Row& incoming = forward ? below_ : top_;
    const float* from = forward ? belowRow_ : topRow_;
    if (incoming.overlay != nullptr) {
        incoming.overlay->AlterToPosition(from[0], from[1] + by, kScrollSeconds, kLinear, 0);
        incoming.overlay->AlterToAlpha(kShown, kScrollSeconds, kLinear, 0);
        Source().Populate(incoming.overlay, GetIndex());
    }
    if (forward)
        ++firstVisible_;
    else if (firstVisible_ > 0)
        --firstVisible_;
    flags_ |= kScrolling;
    scrollTimer_.Start(true);
    Post(MenuAnimationMessage(0));
}

void MenuItem_ListBox::CheckScroll()
{
    if (scrollTimer_.GetElapsedSeconds() < kScrollSeconds)
        return;
    PlaceRows(kAtOnce);
    FillRows(kAtOnce);
    RunCursorOnList();
    flags_ &= uint8_t(~kScrolling);
    Post(MenuAnimationMessage(1));
}

void MenuItem_ListBox::OnSourceChanged()
{
    Rebuild();
    SetCursorBarVisibility();
    SetArrows();
    MoveCursorBar(kAtOnce);
    flags_ = Source().IsSet() ? uint8_t(flags_ | kActive) : uint8_t(flags_ & ~kActive);
    if (IsSelected() && IsActive()) {
        RunVisibleOffLists();
        RunCursorOnList();
    }
}

void MenuItem_ListBox::RefreshDisplay(int argument)
{
    if (argument != 0) {
        FillRows(kAtOnce);
        return;
    }
    Rebuild();
    SetCursorBarVisibility();
}

} // namespace korvex::framework::menu
