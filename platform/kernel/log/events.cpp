#include "platform/kernel/log/events.h"

#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace {

constexpr int kClientCallback = 0;
constexpr int kClientQueue = 1;
constexpr char kNullText[] = "[NULL]";

struct Link {
    Link* next;
    Link* previous;
};

struct QueueEntry {
    char parameter[kEventParameterSize];
    uint8_t data[kEventDataSize];
    uintptr_t wide[kEventWideCount];
};
// The parameter and the 16 data bytes keep their places; the wide words follow them.
static_assert(offsetof(QueueEntry, data) == kEventParameterSize && offsetof(QueueEntry, wide) == kEventQueueEntrySize);
static_assert(sizeof(QueueEntry) == 296);

} // namespace

struct EventClient {
    Link link;  // first: the lists hold clients through it
    int kind;
    EventRecord* event;
    EventCallback callback;
    uintptr_t userValue;
    QueueEntry* entries;
    int held;
    int capacity;
    uint32_t queueFlags;
    // Removed during a post: skipped by every walk, still linked so that a walk standing on
    // it can step on, freed when the outermost post returns.
    int removed;
    EventClient* nextRemoved;
    // Moved between the lists during a post: the list it goes to (0 inactive, 1 active, -1
    // none). A walk stepping off a moved link would go on in the other list, so the link
    // stays where it is until the outermost post returns; a client leaving the active list
    // hears no more of the post.
    int pendingList;
    EventClient* nextPending;
};

struct EventRecord {
    Link registry;  // first: the registry holds events through it
    char name[kEventNameSize];
    uint32_t nameHash;
    int queueClients;
    Link active;
    Link inactive;
    int references;
};

namespace {

Link g_registry = {&g_registry, &g_registry};
// Posts in progress, nested included: those that hold the lock are counted only by the lock's
// holder, so that count needs no atomic step (relaxed loads and stores keep reads from a
// thread without the lock defined); those posted without the lock count atomically.
std::atomic<int> g_lockedPosts{0};
std::atomic<int> g_unlockedPosts{0};
// Clients removed while a post was in progress, waiting for the outermost one to return.
EventClient* g_removedClients = nullptr;
// Clients moved between the lists while a post was in progress.
EventClient* g_pendingMoves = nullptr;

bkLock* Lock()
{
    static bkProcessLock lock;
    return &lock.lock;
}

bool PostInProgress()
{
    return g_lockedPosts.load(std::memory_order_relaxed) > 0 || g_unlockedPosts.load() > 0;
}

// Only while holding the lists (the lock, or the owner's post below).
void AddLockedPosts(int step)
{
    g_lockedPosts.store(g_lockedPosts.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
}

// The thread that started the events (the program's main thread) posts without entering the
// lock while no other thread is inside it or waiting for it: the lists are then its alone. It
// raises its post count and reads the others' count; another thread raises the others' count
// and reads the owner's posts. Both steps are sequentially consistent, so at least one of the
// two sees the other: the owner then takes the lock as before, or the other thread waits for
// the owner's post to return before it enters the lock.
std::atomic<DWORD> g_ownerThread{0};
// The owner's lock-free posts in progress, nested included; written by the owner alone.
std::atomic<int> g_ownerPosts{0};
// Threads other than the owner inside the lock or waiting to enter it.
std::atomic<int> g_othersInside{0};

// The calling thread's id, as GetCurrentThreadId gives it. Every post asks it: on x86-64 it is
// read from the thread's environment block (where that call reads it) without calling into
// the system's library.
inline DWORD CurrentThreadId()
{
#if defined(__x86_64__)
    DWORD id;
    __asm__("movl %%gs:0x48, %0" : "=r"(id));
    return id;
#else
    return GetCurrentThreadId();
#endif
}

bool IsOwnerThread()
{
    return g_ownerThread.load(std::memory_order_relaxed) == CurrentThreadId();
}

// True when the owner's post may go on without the lock; LeaveOwnerPost follows it then.
bool EnterOwnerPost()
{
    if (!IsOwnerThread())
        return false;
    const int posts = g_ownerPosts.load(std::memory_order_relaxed);
    if (posts > 0) {
        // Inside its own lock-free post: no other thread has entered since.
        g_ownerPosts.store(posts + 1, std::memory_order_relaxed);
        return true;
    }
    g_ownerPosts.store(1);
    if (g_othersInside.load() == 0)
        return true;
    g_ownerPosts.store(0, std::memory_order_release);
    return false;
}

void LeaveOwnerPost()
{
    // Releasing: a thread that sees 0 sees every change the post made.
    g_ownerPosts.store(g_ownerPosts.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

// The lists' guard for every entry but the owner's lock-free post: the lock, entered by
// another thread only once no lock-free post of the owner is in progress.
class ListsGuard {
public:
    ListsGuard() { Acquire(); }
    ~ListsGuard()
    {
        held_.Release();
        if (other_)
            g_othersInside.fetch_sub(1);
    }
    ListsGuard(const ListsGuard&) = delete;
    ListsGuard& operator=(const ListsGuard&) = delete;

private:
    void Acquire()
    {
        if (!IsOwnerThread()) {
            other_ = true;
            g_othersInside.fetch_add(1);
            // An owner's post runs its callbacks inside: it may last, so the wait yields.
            for (int spins = 0; g_ownerPosts.load() != 0; ++spins) {
                if (spins < 64)
                    YieldProcessor();
                else
                    SwitchToThread();
            }
        }
        held_.Acquire(Lock());
    }

    bkScopedLock held_;
    bool other_ = false;
};

void Reset(Link* link)
{
    link->next = link;
    link->previous = link;
}

void Append(Link* head, Link* link)
{
    link->previous = head->previous;
    link->next = head;
    head->previous->next = link;
    head->previous = link;
}

void Prepend(Link* head, Link* link)
{
    link->next = head->next;
    link->previous = head;
    head->next->previous = link;
    head->next = link;
}

void Unlink(Link* link)
{
    link->previous->next = link->next;
    link->next->previous = link->previous;
    Reset(link);
}

bool Contains(const Link* head, const Link* link)
{
    for (const Link* at = head->next; at != head; at = at->next) {
        if (at == link)
            return true;
    }
    return false;
}

// The record last found for each value of a hash's low bits, so that a post finds its event
// without walking the registry; a record leaves it as it is freed.
constexpr uint32_t kFindCacheSize = 64;
EventRecord* g_findCache[kFindCacheSize] = {};

[[gnu::noinline]] EventRecord* FindInRegistry(uint32_t hash)
{
    for (Link* at = g_registry.next; at != &g_registry; at = at->next) {
        auto* event = reinterpret_cast<EventRecord*>(at);
        if (event->nameHash == hash) {
            g_findCache[hash & (kFindCacheSize - 1)] = event;
            return event;
        }
    }
    return nullptr;
}

inline EventRecord* Find(uint32_t hash)
{
    EventRecord* cached = g_findCache[hash & (kFindCacheSize - 1)];
    if (cached != nullptr && cached->nameHash == hash)
        return cached;
    return FindInRegistry(hash);
}

EventClient* NewClient(const char* function, const char* eventName, int kind, int capacity, int active)
{
    if (eventName == nullptr)
        return nullptr;
    ListsGuard guard;
    EventRecord* event = Find(HashName(eventName));
    if (event == nullptr) {
        bkMessage("%s: unknown event '%s'\n", function, eventName);
        return nullptr;
    }
    const size_t size = sizeof(EventClient) + sizeof(QueueEntry) * size_t(capacity);
    auto* client = static_cast<EventClient*>(calloc(1, size));
    if (client == nullptr) {
        bkMessage("%s: no memory for a client of '%s'\n", function, eventName);
        return nullptr;
    }
    client->kind = kind;
    client->pendingList = -1;
    client->event = event;
    client->capacity = capacity;
    client->entries = capacity > 0 ? reinterpret_cast<QueueEntry*>(client + 1) : nullptr;
    Append(active != 0 ? &event->active : &event->inactive, &client->link);
    if (kind == kClientQueue)
        ++event->queueClients;
    return client;
}

// The event's clients stay with their owners, detached; only bkRemoveEventClient frees them.
void DetachClients(Link* head)
{
    while (head->next != head) {
        auto* client = reinterpret_cast<EventClient*>(head->next);
        Unlink(&client->link);
        client->event = nullptr;
    }
}

void DropPendingMove(EventClient* client)
{
    if (client->pendingList < 0)
        return;
    for (EventClient** at = &g_pendingMoves; *at != nullptr; at = &(*at)->nextPending) {
        if (*at == client) {
            *at = client->nextPending;
            break;
        }
    }
    client->pendingList = -1;
    client->nextPending = nullptr;
}

void FreeClient(EventClient* client)
{
    DropPendingMove(client);
    if (client->event != nullptr)
        Unlink(&client->link);
    free(client);
}

// Under the lock, with no post in progress.
void ApplyPendingMoves()
{
    while (EventClient* client = g_pendingMoves) {
        g_pendingMoves = client->nextPending;
        const int list = client->pendingList;
        client->pendingList = -1;
        client->nextPending = nullptr;
        if (client->removed || client->event == nullptr)
            continue;
        Link* to = list != 0 ? &client->event->active : &client->event->inactive;
        if (!Contains(to, &client->link)) {
            Unlink(&client->link);
            Append(to, &client->link);
        }
    }
}

// Under the lock, with no post in progress.
void FreeRemovedClients()
{
    while (EventClient* client = g_removedClients) {
        g_removedClients = client->nextRemoved;
        FreeClient(client);
    }
}

void DropReference(EventRecord* event)
{
    if (--event->references > 0)
        return;
    DetachClients(&event->active);
    DetachClients(&event->inactive);
    Unlink(&event->registry);
    EventRecord*& cached = g_findCache[event->nameHash & (kFindCacheSize - 1)];
    if (cached == event)
        cached = nullptr;
    free(event);
}

void Store(EventClient* client, const char* parameter, const EventPayload* data)
{
    QueueEntry& entry = client->entries[client->held];
    bkStrCopyN(entry.parameter, parameter != nullptr ? parameter : "", kEventParameterSize);
    if (data != nullptr) {
        std::memcpy(entry.data, data->bytes, kEventDataSize);
        std::memcpy(entry.wide, data->wide, sizeof entry.wide);
    } else {
        std::memset(entry.data, 0, kEventDataSize);
        std::memset(entry.wide, 0, sizeof entry.wide);
    }
    ++client->held;
}

void ReportOverflow(const char* eventName, const char* parameter, const EventPayload* data)
{
    char dataText[kEventDataSize + 1] = {};
    if (data != nullptr)
        std::memcpy(dataText, data->bytes, kEventDataSize);
    bkMessage("bkGenerateEvent: *** WARNING *** Event '%s' lost parameters '%s' '%s' due to queue overflow ***\n",
              eventName, parameter != nullptr ? parameter : kNullText, data != nullptr ? dataText : kNullText);
}

} // namespace

int bkInitEvents()
{
    ListsGuard guard;
    // The first thread to start the events owns their lock-free posts from then on.
    DWORD none = 0;
    g_ownerThread.compare_exchange_strong(none, CurrentThreadId());
    // Events left from an earlier start are dropped rather than leaked.
    while (g_registry.next != &g_registry) {
        auto* event = reinterpret_cast<EventRecord*>(g_registry.next);
        event->references = 1;
        DropReference(event);
    }
    if (!PostInProgress()) {
        ApplyPendingMoves();
        FreeRemovedClients();
    }
    return 1;
}

void bkShutdownEvents()
{
    bkDeleteEvent(nullptr);
}

int bkRegisterEvent(const char* name)
{
    if (name == nullptr || name[0] == 0) {
        bkMessage("bkRegisterEvent: an event needs a name\n");
        return 0;
    }
    ListsGuard guard;
    const uint32_t hash = HashName(name);
    if (EventRecord* event = Find(hash)) {
        ++event->references;
        return 1;
    }
    auto* event = static_cast<EventRecord*>(calloc(1, sizeof(EventRecord)));
    if (event == nullptr) {
        bkMessage("bkRegisterEvent: no memory for '%s'\n", name);
        return 0;
    }
    bkStrCopyN(event->name, name, kEventNameSize);
    event->nameHash = hash;
    event->references = 1;
    Reset(&event->active);
    Reset(&event->inactive);
    Append(&g_registry, &event->registry);
    return 1;
}

EventClient* bkAddEventCallback(const char* eventName, EventCallback callback, uintptr_t userValue, int active)
{
    if (callback == nullptr)
        return nullptr;
    ListsGuard guard;
    EventClient* client = NewClient("bkAddEventCallback", eventName, kClientCallback, 0, active);
    if (client != nullptr) {
        client->callback = callback;
        client->userValue = userValue;
    }
    return client;
}

EventClient* bkAddEventQueue(const char* eventName, int capacity, uint32_t queueFlags, int active)
{
    if (capacity <= 0) {
        bkMessage("bkAddEventQueue: capacity %d for '%s'\n", capacity, eventName != nullptr ? eventName : kNullText);
        return nullptr;
    }
    ListsGuard guard;
    EventClient* client = NewClient("bkAddEventQueue", eventName, kClientQueue, capacity, active);
    if (client != nullptr)
        client->queueFlags = queueFlags;
    return client;
}

void bkRemoveEventClient(EventClient** handle)
{
    if (handle == nullptr || *handle == nullptr)
        return;
    ListsGuard guard;
    EventClient* client = *handle;
    *handle = nullptr;
    if (client->removed)
        return;
    if (client->event != nullptr && client->kind == kClientQueue)
        --client->event->queueClients;
    // A post may be standing on this client or about to step onto it: it stays linked, and
    // skipped, until the outermost post returns.
    if (PostInProgress()) {
        client->removed = 1;
        client->nextRemoved = g_removedClients;
        g_removedClients = client;
        return;
    }
    FreeClient(client);
}

int bkReorderEventClient(EventClient* client, int active)
{
    if (client == nullptr)
        return 0;
    ListsGuard guard;
    EventRecord* event = client->event;
    if (event == nullptr || client->removed)
        return 0;
    const int wanted = active != 0 ? 1 : 0;
    const int now = client->pendingList >= 0 ? client->pendingList : (Contains(&event->active, &client->link) ? 1 : 0);
    if (now == wanted)
        return 0;
    if (PostInProgress()) {
        if (client->pendingList < 0) {
            client->nextPending = g_pendingMoves;
            g_pendingMoves = client;
        }
        client->pendingList = wanted;
        return 1;
    }
    Unlink(&client->link);
    Append(wanted != 0 ? &event->active : &event->inactive, &client->link);
    return 1;
}

int bkMoveEventClientToHead(EventClient* client)
{
    if (client == nullptr)
        return 0;
    ListsGuard guard;
    EventRecord* event = client->event;
    if (event == nullptr || client->removed || !Contains(&event->active, &client->link))
        return 0;
    // A post walking the list holds the link after the client it stands on: moving a client
    // under it would have it called twice or passed over.
    if (PostInProgress()) {
        bkMessage("bkMoveEventClientToHead: a post of '%s' is in progress; the client stays where it is\n",
                  event->name);
        return 0;
    }
    Unlink(&client->link);
    Prepend(&event->active, &client->link);
    return 1;
}

int bkCountEventClients(const char* eventName, int active)
{
    if (eventName == nullptr)
        return -1;
    ListsGuard guard;
    EventRecord* event = Find(HashName(eventName));
    if (event == nullptr)
        return -1;
    // Clients moved during a post count in the list they go to.
    const int wanted = active != 0 ? 1 : 0;
    int count = 0;
    for (const Link* head : {&event->active, &event->inactive}) {
        const int list = head == &event->active ? 1 : 0;
        for (const Link* at = head->next; at != head; at = at->next) {
            const auto* client = reinterpret_cast<const EventClient*>(at);
            const int in = client->pendingList >= 0 ? client->pendingList : list;
            count += !client->removed && in == wanted ? 1 : 0;
        }
    }
    return count;
}

namespace {

// Holding the lists: once no post is in progress, the moves and removals made during posts.
[[gnu::noinline]] void TidyOnceIdle()
{
    if (PostInProgress() || (g_removedClients == nullptr && g_pendingMoves == nullptr))
        return;
    ApplyPendingMoves();
    FreeRemovedClients();
}

// A queue client's entry of a post (out of the walk, which mostly calls callbacks).
[[gnu::noinline]] void Enqueue(EventClient* client, const char* eventName, const char* parameter,
                               const EventPayload* data)
{
    bool room = client->held < client->capacity;
    if (!room && (client->queueFlags & kEventQueueDropOldest) != 0) {
        if (client->capacity > 1)
            std::memmove(&client->entries[0], &client->entries[1], sizeof(QueueEntry) * size_t(client->capacity - 1));
        --client->held;
        room = true;
    }
    if (room)
        Store(client, parameter, data);
    else
        ReportOverflow(eventName, parameter, data);
}

// The post's walk, holding the lists (or posted without the lock).
inline int Walk(uint32_t nameHash, const char* eventName, const char* parameter, const EventPayload* data,
                bool locked)
{
    EventRecord* event = Find(nameHash);
    if (event == nullptr)
        return 0;
    if (locked)
        AddLockedPosts(1);
    else
        ++g_unlockedPosts;
    Link* head = &event->active;
    for (Link* at = head->next; at != head;) {
        // Callbacks may remove any client, this one included: removed clients stay linked
        // until the outermost post returns, so the next link stays good.
        Link* next = at->next;
        auto* client = reinterpret_cast<EventClient*>(at);
        if (client->removed || client->pendingList == 0) {
            // Removed, or made inactive, by a callback of this post or of one around it.
        } else if (client->kind == kClientCallback) {
            client->callback(eventName, parameter, data, client->userValue);
        } else {
            Enqueue(client, eventName, parameter, data);
        }
        at = next;
    }
    if (locked)
        AddLockedPosts(-1);
    else
        --g_unlockedPosts;
    return 1;
}

[[gnu::noinline]] int PostUnlocked(uint32_t nameHash, const char* eventName, const char* parameter,
                                   const EventPayload* data)
{
    const int found = Walk(nameHash, eventName, parameter, data, false);
    if (!PostInProgress() && (g_removedClients != nullptr || g_pendingMoves != nullptr)) {
        ListsGuard freeing;
        TidyOnceIdle();
    }
    return found;
}

[[gnu::noinline]] int PostHoldingLock(uint32_t nameHash, const char* eventName, const char* parameter,
                                      const EventPayload* data)
{
    ListsGuard guard;
    const int found = Walk(nameHash, eventName, parameter, data, true);
    TidyOnceIdle();
    return found;
}

} // namespace

int bkGenerateEvent(const char* eventName, const char* parameter, const EventPayload* data, int lock)
{
    if (eventName == nullptr)
        return 0;
    return bkGenerateEventHashed(HashName(eventName), eventName, parameter, data, lock);
}

int bkGenerateEventHashed(uint32_t nameHash, const char* eventName, const char* parameter, const EventPayload* data,
                          int lock)
{
    if (eventName == nullptr)
        return 0;
    if (lock == 0)
        return PostUnlocked(nameHash, eventName, parameter, data);
    if (!EnterOwnerPost())
        return PostHoldingLock(nameHash, eventName, parameter, data);
    // The common post, the owner's: the lists stay its own until it leaves the post, and the
    // slower paths above stay out of this one's way.
    const int found = Walk(nameHash, eventName, parameter, data, true);
    if (g_removedClients != nullptr || g_pendingMoves != nullptr)
        TidyOnceIdle();
    LeaveOwnerPost();
    return found;
}

int bkGetQueuedEvent(EventClient* client, char* parameter, EventPayload* data)
{
    if (client == nullptr || client->kind != kClientQueue || client->held == 0)
        return 0;
    ListsGuard guard;
    if (client->held == 0)
        return 0;
    QueueEntry entry;
    if ((client->queueFlags & kEventQueueNewestFirst) != 0) {
        entry = client->entries[client->held - 1];
    } else {
        entry = client->entries[0];
        std::memmove(&client->entries[0], &client->entries[1], sizeof(QueueEntry) * size_t(client->held - 1));
    }
    --client->held;
    if (parameter != nullptr)
        bkStrCopyN(parameter, entry.parameter, kEventParameterSize);
    if (data != nullptr) {
        std::memcpy(data->bytes, entry.data, kEventDataSize);
        std::memcpy(data->wide, entry.wide, sizeof data->wide);
    }
    return 1;
}

void bkDeleteEvent(const char* name)
{
    ListsGuard guard;
    if (name != nullptr) {
        if (EventRecord* event = Find(HashName(name)))
            DropReference(event);
        return;
    }
    for (Link* at = g_registry.next; at != &g_registry;) {
        Link* next = at->next;
        DropReference(reinterpret_cast<EventRecord*>(at));
        at = next;
    }
}

EventRecord* bkFindEvent(uint32_t nameHash)
{
    ListsGuard guard;
    return Find(nameHash);
}

const char* bkGetEventName(const EventRecord* event)
{
    return event != nullptr ? event->name : nullptr;
}
