#pragma once
// The player's collision listener: the physics step hands it every contact of the player's
// body, which it only buffers; once a frame, after the step that reported them has
// completed, it analyses the frame's records (ignored walls dropped, depth order, new marks,
// the summary and the wedge test) and posts one message per contact by the kind of object
// touched.

#include "game/world/contact_tracking.h"

#include <cstdint>

class CWendralPlayer;
class CQWorldNode;

class PlayerCollisionListener : public ContactTrackingListener {
public:
    explicit PlayerCollisionListener(CWendralPlayer* player);

    int OnContact(SimWorld* world, SimActor* own, SimActor* other, const void* contacts, int32_t count,
                  int32_t swapped) override;
    // Once a frame. While the step that writes the buffer has not completed nothing is read:
    // the records wait for the next frame.
    void ProcessContacts();
    void AnalyseContacts();
    void DispatchContacts();

    int32_t RecordCount() const { return int32_t(write - records); }

    CWendralPlayer* player;
    ContactRecord records[kContactSetCapacity];
    ContactRecord* write = records;
    ContactSummary summary;
};

// Whether a record takes part in the responses: a player, projectile, brick or wall node, or
// a solid surface.
bool IsRelevantContact(const ContactRecord& record);
// The wedge test over the records: two relevant ones (a brick only with its mode flag) whose
// x-y normals nearly cancel.
bool RecordsWedged(const ContactRecord* records, int32_t count);
// The depth order, equal depths keeping their order.
void SortRecordsByDepth(ContactRecord* records, int32_t count);
