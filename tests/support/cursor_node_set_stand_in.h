#pragma once
// The cursor manager's nodes as a test sees them: a node set of one group with one node that
// records what the manager tells it, and a port that hands it out while it is installed, with
// the users a test names.

#include "framework/input/cursor_nodes_seam.h"

#include <string>
#include <vector>

namespace test_support {

class StandInCursorNodeSet : public korvex::framework::cursor::CursorNodeSetPort {
public:
    StandInCursorNodeSet(int32_t groups, int32_t nodes) : groups_(groups), nodes_(nodes) {}
    ~StandInCursorNodeSet() override;

    int32_t GroupCount() const override { return groups_; }
    int32_t NodeCount(int32_t group) const override { return group < groups_ ? nodes_ : 0; }
    void BindCursors(const korvex::framework::cursor::CursorList* lists, int32_t listCount) override;
    void NotifyState(korvex::framework::cursor::CCursor* cursor, int32_t previous) override;
    void RefreshVisibility(korvex::framework::cursor::CCursor* cursor) override;
    void Update() override;
    bool HasNode(const korvex::framework::cursor::CCursor* cursor) const override;
    void OnPointerVisible(korvex::framework::cursor::CCursor* cursor, int pointerVisible) override;

    // "Bind 1", "State 0>2", "Visible 1", "Update", "Pointer 0", "Deleted" in call order (a log
    // that outlives the set: the manager deletes it).
    static std::vector<std::string>& Log();
    korvex::framework::cursor::CCursor* bound = nullptr;

private:
    int32_t groups_;
    int32_t nodes_;
};

// Installed for its lifetime. Each node set it makes has the given group and node counts; the
// users it hands the manager (Users) are the test's list, by position, all of them local.
class StandInCursorNodesPort : public korvex::framework::cursor::CursorNodesPort {
public:
    StandInCursorNodesPort(int32_t groups = 1, int32_t nodes = 1);
    ~StandInCursorNodesPort() override;
    StandInCursorNodesPort(const StandInCursorNodesPort&) = delete;
    StandInCursorNodesPort& operator=(const StandInCursorNodesPort&) = delete;

    korvex::framework::cursor::CursorNodeSetPort* CreateNodeSet(CQWorldNode* cursorRoot, CQWorldNode* imageNode,
                                                                CMessageDispatcher* dispatcher,
                                                                korvex::framework::cursor::LocalUserTest isLocal) override;
    // The users of the stand-in installed last.
    static korvex::framework::cursor::CursorUsers Users();

    std::vector<CUser*> users;
    int32_t groups;
    int32_t nodes;
    StandInCursorNodeSet* made = nullptr;  // the last set made (owned by the manager)

private:
    korvex::framework::cursor::CursorNodesPort* previous_;
    StandInCursorNodesPort* previousInstalled_;
};

} // namespace test_support
