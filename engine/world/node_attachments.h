#pragma once
// Attachments: a world node following another node (or a bone of its animated model) without
// being its child. The following node holds one record from its world's attachment pool; the
// parent keeps a ring of the records of every node attached to it. Once a frame the world's
// pools bring every attached node up to date, parents first.

#include "maths/transform.h"

#include <cstdint>

class CQActorInstance;
class CQMode_World;
class CQWorldNode;
struct bActorNode;

// Attachment flags.
constexpr uint32_t kAttachPosition = 0x1;
constexpr uint32_t kAttachOrientation = 0x2;
constexpr uint32_t kAttachScale = 0x4;
constexpr uint32_t kAttachAll = kAttachPosition | kAttachOrientation | kAttachScale;
constexpr uint32_t kAttachKeepPose = 0x8;
// Copied with a clone and not yet re-targeted to the clone of its parent.
constexpr uint32_t kAttachCloned = 0x10;

// Node state flag of an attached node.
constexpr uint32_t kNodeStateAttached = 0x2000;

struct NodeAttachment {
    NodeAttachment() : ownTransform(0) {}

    uint32_t flags = 0;
    uint32_t parentHash = 0;
    uint32_t frameStamp = 0;
    Transform* parentTransform = nullptr;  // one reference; null when a bone is followed
    CQWorldNode* node = nullptr;
    CQWorldNode* parent = nullptr;         // null until resolved
    NodeAttachment* prev = nullptr;        // ring of the records attached to one parent
    NodeAttachment* next = nullptr;
    Transform* offset = nullptr;           // one reference; null for none
    uint32_t boneHash = 0;
    CQActorInstance* actor = nullptr;
    bActorNode* boneNode = nullptr;        // cached until the actor's change serial moves
    uint32_t boneStamp = 0;
    CQMode_World* owner = nullptr;
    Transform ownTransform;                // the offset when designer data or keep pose needs one
};

// A world's fixed set of attachment records.
class AttachmentPool {
public:
    explicit AttachmentPool(int32_t capacity);
    ~AttachmentPool();
    AttachmentPool(const AttachmentPool&) = delete;
    AttachmentPool& operator=(const AttachmentPool&) = delete;

    // The lowest free record, fresh (zeroed, its own transform constructed), or null when
    // every record is in use.
    NodeAttachment* Alloc();
    // Takes a record of this pool back; 0 for a record of another pool or one not in use.
    int Free(NodeAttachment* record);
    // Frees the records' storage. Records still in use are taken from their nodes first, so
    // no node keeps a record that is gone.
    void FreeStorage();
    // UpdateAttachment (parents first) for every record in use whose node is attached.
    void UpdateAttachments();
    bool Owns(const NodeAttachment* record) const;

    int32_t Capacity() const { return capacity_; }
    int32_t Used() const { return used_; }
    int32_t HighWater() const { return highWater_; }

private:
    NodeAttachment* records_ = nullptr;
    bool* inUse_ = nullptr;
    int32_t capacity_ = 0;
    int32_t used_ = 0;
    int32_t highWater_ = 0;
    int32_t lowestFree_ = 0;
};
