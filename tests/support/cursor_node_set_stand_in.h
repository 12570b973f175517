#pragma once
// The cursor manager's other subsystems until they are built: a node set of one group with one
// node that records what the manager tells it, and a port that hands it out (with the users a
// test names) while it is installed.

#include "framework/core/cursor_manager.h"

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
// users it answers are the test's list.
class StandInCursorManagerPort : public korvex::framework::cursor::CursorManagerPort {
public:
    StandInCursorManagerPort(int32_t groups = 1, int32_t nodes = 1);
    ~StandInCursorManagerPort() override;
    StandInCursorManagerPort(const StandInCursorManagerPort&) = delete;
    StandInCursorManagerPort& operator=(const StandInCursorManagerPort&) = delete;

    korvex::framework::cursor::CursorNodeSetPort* CreateNodeSet(CQWorldNode* cursorRoot, CQWorldNode* imageNode,
                                                                CMessageDispatcher* dispatcher) override;
    CUser* UserAt(int32_t position) override;

    std::vector<CUser*> users;
    int32_t groups;
    int32_t nodes;
    StandInCursorNodeSet* made = nullptr;  // the last set made (owned by the manager)

private:
    korvex::framework::cursor::CursorManagerPort* previous_;
};

} // namespace test_support
