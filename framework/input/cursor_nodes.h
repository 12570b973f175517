#pragma once
// The pictures of the cursors. Designers place overlay nodes under a cursor root; each is
// wrapped in a cursor node that moves its overlay to the cursor every frame, fades it with the
// cursor's visibility and the Win32 pointer, swaps its texture from the image table and, for an
// extended node, runs the designer's action lists when the cursor's interaction state changes.
// The cursor manager makes the set through its seam and drives it through CursorNodeSetPort.

#include "engine/core/ref_counted.h"
#include "framework/input/cursor_nodes_seam.h"
#include "maths/array.h"

#include <cstdint>

class CActionListRunner;
class CQActionListEntry;
class CQBehaviour;
class CQBehaviourDataTable;
class CQEntityClass;
class CQResource;
class CQWorldNode;
class CUser;
class Delegate;

namespace korvex::framework::cursor {

// Fields of Framework_Cursor_ExtendedCursor, numbered from 1 as the lists are named below.
constexpr uint32_t kExtendedCursorClass = 0x26dcb38b;  // Framework_Cursor_ExtendedCursor
constexpr uint32_t kExtendedCursorGroupField = 0xb018cd33;
constexpr uint32_t kExtendedCursorNumberField = 0x0c7b821b;
constexpr int32_t kExtendedCursorFields = 13;
// Fields 3 to 13: the action lists.
extern const uint32_t kExtendedCursorListFields[kExtendedCursorFields + 1];
constexpr int32_t kListEnterState1 = 3;
constexpr int32_t kListLeaveState1 = 4;
constexpr int32_t kListEnterState2 = 5;
constexpr int32_t kListLeaveState2 = 6;
constexpr int32_t kListEnterState3 = 7;
constexpr int32_t kListLeaveState3 = 8;
constexpr int32_t kListShown = 9;
constexpr int32_t kListHidden = 10;
constexpr int32_t kListEnterState0 = 11;
constexpr int32_t kListPointerShown = 12;
constexpr int32_t kListPointerHidden = 13;

// Framework_Cursor_CursorImage: a key and seven image assets, one per group number.
constexpr uint32_t kCursorImageKeyField = 0x83e635db;
constexpr int32_t kCursorImageAssets = 7;
extern const uint32_t kCursorImageAssetFields[kCursorImageAssets];
// The image keys the set looks for.
constexpr int32_t kImageKeyEnabled = 2;
constexpr int32_t kImageKeyPressed = 3;

// The overlay's alpha scale and the fade of a shown or hidden cursor.
constexpr int32_t kOverlayOpaque = 127;
constexpr float kCursorFadeSeconds = 0.3f;
// The overlay kind that texture overlays take.
constexpr int32_t kOverlayKindTexture = 1;

// On EventSourceCursors, from the menu pages: the user pressed (1) or released (0) an item.
class CursorPressMessage : public TypedDelegate<CursorPressMessage> {
public:
    CursorPressMessage(CUser* u, int32_t p) : user(u), pressed(p) {}
    CUser* user;
    int32_t pressed;
};

// Moves the first group's node onto the extended overlay with the number (nothing sends it).
class CursorGroupRefreshMessage : public TypedDelegate<CursorGroupRefreshMessage> {
public:
    CursorGroupRefreshMessage(CUser* u, int32_t n) : user(u), number(n) {}
    CUser* user;
    int32_t number;
};

// Shared by reference count; the node set makes its nodes through the class registry by the
// kinds' names and releases them when it goes.
class CursorNode : public CQRefCounted {
public:
    explicit CursorNode(CQBehaviour* overlay = nullptr) : overlay(overlay) {}

    virtual void OnBound() {}
    // Sends the overlay to the cursor's position at once.
    virtual void UpdatePosition();
    // Alpha 0 at once.
    virtual void Hide();
    // A texture overlay takes the texture (when one is given).
    virtual void SetImage(int32_t key, CQResource* texture, CQBehaviour* onto);
    // Fades to opaque when visible is 1, else to clear, over 0.3 s.
    virtual void SetVisible(int32_t visible, int32_t b, int32_t c);
    virtual void OnStateChange(int32_t /*previous*/, int32_t /*current*/) {}
    // Fades to clear while the Win32 pointer shows, to opaque while it is hidden.
    virtual void OnPointerVisible(int32_t pointerVisible);

    CCursor* cursor = nullptr;
    CQBehaviour* overlay;
};

class CursorNodeBasic : public CursorNode {
public:
    static constexpr char kClassName[] = "korvex::framework::cursor::CursorNodeBasic";
    using CursorNode::CursorNode;
};

class CursorNodeExtended : public CursorNode {
public:
    static constexpr char kClassName[] = "korvex::framework::cursor::CursorNodeExtended";

    CursorNodeExtended() : CursorNode(nullptr), record(nullptr), runner(nullptr) {}
    CursorNodeExtended(CQBehaviour* overlay, CQEntityClass* record, CActionListRunner* runner)
        : CursorNode(overlay), record(record), runner(runner)
    {
    }

    // The base, then, with a cursor, the node moves onto the given overlay.
    void SetImage(int32_t key, CQResource* texture, CQBehaviour* onto) override;
    // Shown: lists 9 then 11; hidden: list 10. Without record or overlay, the base fade.
    void SetVisible(int32_t visible, int32_t b, int32_t c) override;
    // The leave list of the previous state, then the enter list of the current one.
    void OnStateChange(int32_t previous, int32_t current) override;
    // List 12 while the Win32 pointer shows, 13 while hidden.
    void OnPointerVisible(int32_t pointerVisible) override;

    // Queues list `number` (3 to 13) of the record on the runner; false when there is none.
    bool RunList(int32_t number);

    CQEntityClass* record;
    CActionListRunner* runner;
};

class CursorNodeSet : public CursorNodeSetPort {
public:
    static constexpr int32_t kGroupCapacity = 1;
    static constexpr int32_t kNodeCapacity = 1;

    struct Group {
        CursorNode* nodes[kNodeCapacity] = {};
        int32_t nodeCount = 0;
        int32_t imageKey = 0;
        uint8_t pressed = 0;
    };

    // Builds the nodes of the root's overlay children and hides them; the image node's data
    // table gives the images; the press and group messages are handled on the dispatcher, for
    // the users the test calls local (none without a test).
    CursorNodeSet(CQWorldNode* cursorRoot, CQWorldNode* imageNode, CMessageDispatcher* dispatcher,
                  LocalUserTest isLocal);
    ~CursorNodeSet() override;

    int32_t GroupCount() const override { return groupCount_; }
    int32_t NodeCount(int32_t group) const override;
    void BindCursors(const CursorList* lists, int32_t listCount) override;
    void NotifyState(CCursor* cursor, int32_t previous) override;
    void RefreshVisibility(CCursor* cursor) override;
    // The runner's lists first, then every node's position.
    void Update() override;
    bool HasNode(const CCursor* cursor) const override;
    void OnPointerVisible(CCursor* cursor, int pointerVisible) override;

    // 1 all basic, 2 all extended, 0 none or mixed.
    static int32_t ClassifyChildren(CQWorldNode* root);
    void HideAll();
    void ApplyGroupImages();
    void ApplyImageRow(int32_t group, int32_t index, CQEntityClass* entry, int32_t storeKey, int32_t force);
    CQEntityClass* FindImageRow(int32_t key) const;

    const Group& GroupAt(int32_t group) const { return groups_[group]; }
    CActionListRunner* Runner() const { return runner_; }
    const CQArray<CQBehaviour*>& ExtendedOverlays() const { return extendedOverlays_; }

private:
    bool IsLocal(CUser* user) const { return isLocal_ != nullptr && isLocal_(user); }
    static void OnCursorPress(const Delegate* message, void* context);
    static void OnGroupRefresh(const Delegate* message, void* context);
    void BuildNodes(CQWorldNode* root);
    // A node of the kind from the class registry, under the set's allocation id; null (with a
    // message) when the kind is not registered or there is no memory.
    template <class Node>
    static Node* CreateNode();
    template <class Visit>
    void ForNodesShowing(const CCursor* cursor, Visit visit) const;

    CMessageDispatcher* dispatcher_;
    LocalUserTest isLocal_;
    CQArray<CQBehaviour*> extendedOverlays_;
    Group groups_[kGroupCapacity];
    int32_t groupCount_ = 0;
    CQBehaviourDataTable* images_ = nullptr;
    CActionListRunner* runner_ = nullptr;
};

} // namespace korvex::framework::cursor
