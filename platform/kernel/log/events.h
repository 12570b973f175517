#pragma once
// Named events: the kernel's broadcast. Parts register an event by name (events are told
// apart by the name hash), attach callback clients (called at once, inside the post) and
// queue clients (a fixed number of entries kept until their owner takes them), and post
// with bkGenerateEvent: a parameter text and 16 data bytes.

#include <cstddef>
#include <cstdint>

struct EventRecord;
struct EventClient;

constexpr int kEventNameSize = 32;
constexpr int kEventParameterSize = 256;
constexpr int kEventDataSize = 16;
constexpr int kEventQueueEntrySize = kEventParameterSize + kEventDataSize;
// Address fields of event data (user value, data address and file of a completion) at
// full width; the 16 bytes keep their low 32 bits.
constexpr int kEventWideCount = 3;

struct EventPayload {
    uint8_t bytes[kEventDataSize];
    uintptr_t wide[kEventWideCount];
};
static_assert(sizeof(EventPayload) == 40 && offsetof(EventPayload, wide) == kEventDataSize);

// Queue flags.
constexpr uint32_t kEventQueueNewestFirst = 0x1;
constexpr uint32_t kEventQueueDropOldest = 0x2;

// data is null when the post carried none.
using EventCallback = void (*)(const char* eventName, const char* parameter, const EventPayload* data,
                               uintptr_t userValue);

int bkInitEvents();
// Drops one reference of every event.
void bkShutdownEvents();

int bkRegisterEvent(const char* name);
EventClient* bkAddEventCallback(const char* eventName, EventCallback callback, uintptr_t userValue, int active);
EventClient* bkAddEventQueue(const char* eventName, int capacity, uint32_t queueFlags, int active);
// Frees the client (also one whose event has been deleted) and clears the handle.
void bkRemoveEventClient(EventClient** client);
// Moves the client to the active (active not 0) or inactive list, at its end; 1 when it
// moved. Inside a post the move takes effect when the outermost post returns, and a client
// made inactive hears no more of that post.
int bkReorderEventClient(EventClient* client, int active);
// Moves an active client to the head of its event's active list, so that it hears the
// event's posts before every other client; 1 when it is there. 0 for an inactive, detached
// or removed client, and while a post is in progress (the client stays where it is).
int bkMoveEventClientToHead(EventClient* client);
// -1 when the event is unknown.
int bkCountEventClients(const char* eventName, int active);
// 1 when the event exists. The parameter is cut to 255 characters in queue entries.
int bkGenerateEvent(const char* eventName, const char* parameter, const EventPayload* data, int lock);
// As bkGenerateEvent, for a poster that keeps its event's name hash (HashName of the name)
// instead of hashing the name at every post; the name is what the callbacks are handed.
int bkGenerateEventHashed(uint32_t nameHash, const char* eventName, const char* parameter, const EventPayload* data,
                          int lock);
// parameter: 256 bytes or null; data: null or a payload to fill.
int bkGetQueuedEvent(EventClient* client, char* parameter, EventPayload* data);
// Drops one reference of the named event, or of every event when name is null. At the
// last reference the event goes; its clients stay valid for their owners, detached, until
// they remove them.
void bkDeleteEvent(const char* name);
EventRecord* bkFindEvent(uint32_t nameHash);
// The stored (possibly cut) name of an event.
const char* bkGetEventName(const EventRecord* event);
