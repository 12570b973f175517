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

namespace {

StandInCursorNodesPort* g_installed = nullptr;

CUser* InstalledUserAt(int32_t position)
{
    if (g_installed == nullptr || position < 0 || position >= int32_t(g_installed->users.size()))
        return nullptr;
    return g_installed->users[size_t(position)];
}

bool AnyUserIsLocal(CUser* user)
{
    return user != nullptr;
}

} // namespace

StandInCursorNodesPort::StandInCursorNodesPort(int32_t g, int32_t n)
    : groups(g), nodes(n), previous_(korvex::framework::cursor::SetCursorNodesPort(this)), previousInstalled_(g_installed)
{
    g_installed = this;
}

StandInCursorNodesPort::~StandInCursorNodesPort()
{
    korvex::framework::cursor::SetCursorNodesPort(previous_);
    g_installed = previousInstalled_;
}

korvex::framework::cursor::CursorNodeSetPort* StandInCursorNodesPort::CreateNodeSet(
    CQWorldNode*, CQWorldNode*, CMessageDispatcher*, korvex::framework::cursor::LocalUserTest)
{
    made = new StandInCursorNodeSet(groups, nodes);
    return made;
}

korvex::framework::cursor::CursorUsers StandInCursorNodesPort::Users()
{
    return korvex::framework::cursor::CursorUsers{&InstalledUserAt, &AnyUserIsLocal};
}

} // namespace test_support
