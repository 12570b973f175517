#pragma once
// Where the cursor manager gets the pictures of its cursors: the node set it drives, made from
// the cursor root and the image node. The fallback is the real one (cursor_nodes.h); a test puts
// in a node set of its own to see what the manager tells it.

#include "engine/core/port_slot.h"
#include "framework/input/cursors.h"

#include <cstdint>

class CMessageDispatcher;
class CQWorldNode;

namespace korvex::framework::cursor {

// The cursor nodes as the manager uses them: in groups (at most one) of nodes (at most one),
// each showing the cursor of the list with its group's number.
class CursorNodeSetPort {
public:
    virtual ~CursorNodeSetPort() = default;
    virtual int32_t GroupCount() const = 0;
    virtual int32_t NodeCount(int32_t group) const = 0;
    virtual void BindCursors(const CursorList* lists, int32_t listCount) = 0;
    // The nodes showing the cursor run their change from the previous state to its state.
    virtual void NotifyState(CCursor* cursor, int32_t previous) = 0;
    virtual void RefreshVisibility(CCursor* cursor) = 0;
    virtual void Update() = 0;
    // Whether a node shows the cursor; when one does it hears that the Win32 pointer was shown
    // or hidden.
    virtual bool HasNode(const CCursor* cursor) const = 0;
    virtual void OnPointerVisible(CCursor* cursor, int pointerVisible) = 0;
};

class CursorNodesPort {
public:
    virtual ~CursorNodesPort() = default;
    // The node set of the cursor root, handling the press and group messages on the dispatcher
    // (only a user the test calls local presses). The manager deletes it.
    virtual CursorNodeSetPort* CreateNodeSet(CQWorldNode* cursorRoot, CQWorldNode* imageNode,
                                             CMessageDispatcher* dispatcher, LocalUserTest isLocal);
};

CursorNodesPort& GetCursorNodesPort();
// Installs a port (null restores the real node sets); returns the previous one.
CursorNodesPort* SetCursorNodesPort(CursorNodesPort* port);

} // namespace korvex::framework::cursor
