#include "support/cursor_node_set_stand_in.h"

namespace test_support {

using korvex::framework::cursor::CCursor;
using korvex::framework::cursor::CursorList;

std::vector<std::string>& StandInCursorNodeSet::Log()
{
    static std::vector<std::string> log;
    return log;
}

StandInCursorNodeSet::~StandInCursorNodeSet()
{
    Log().push_back("Deleted");
}

void StandInCursorNodeSet::BindCursors(const CursorList* lists, int32_t listCount)
{
    bound = listCount > 0 && lists[0].count > 0 ? lists[0].cursors[0] : nullptr;
    Log().push_back("Bind " + std::to_string(listCount > 0 ? lists[0].count : 0));
}

void StandInCursorNodeSet::NotifyState(CCursor* cursor, int32_t previous)
{
    Log().push_back("State " + std::to_string(previous) + ">" + std::to_string(cursor->state));
}

void StandInCursorNodeSet::RefreshVisibility(CCursor* cursor)
{
    Log().push_back("Visible " + std::to_string(cursor->IsVisible() ? 1 : 0));
}

void StandInCursorNodeSet::Update()
{
    Log().push_back("Update");
}

bool StandInCursorNodeSet::HasNode(const CCursor* cursor) const
{
    return cursor != nullptr && cursor == bound;
}

void StandInCursorNodeSet::OnPointerVisible(CCursor*, int pointerVisible)
{
    Log().push_back("Pointer " + std::to_string(pointerVisible));
}

StandInCursorManagerPort::StandInCursorManagerPort(int32_t g, int32_t n)
    : groups(g), nodes(n), previous_(korvex::framework::cursor::SetCursorManagerPort(this))
{
}

StandInCursorManagerPort::~StandInCursorManagerPort()
{
    korvex::framework::cursor::SetCursorManagerPort(previous_);
}

korvex::framework::cursor::CursorNodeSetPort* StandInCursorManagerPort::CreateNodeSet(CQWorldNode*, CQWorldNode*,
                                                                                      CMessageDispatcher*)
{
    made = new StandInCursorNodeSet(groups, nodes);
    return made;
}

CUser* StandInCursorManagerPort::UserAt(int32_t position)
{
    return position >= 0 && position < int32_t(users.size()) ? users[size_t(position)] : nullptr;
}

} // namespace test_support
