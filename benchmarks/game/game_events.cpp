// Times a four-player frame's posts: 50 game events, each heard by 10 subscribers, and 200
// messages through a player's hub. Each is compared with the layer it stands on, doing the
// same deliveries: PostGameEvent against bkGenerateEvent to plain callback clients on the same
// events (target: at most 1.5 times), MessageHub::Post against CMessageBroadcaster::Broadcast
// to the same listeners (target: at most 1.2 times). The best of several rounds counts; the
// machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"

#include "game/world/game_events.h"
#include "game/world/message_hub.h"
#include "support/memory_system.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kFrames = 2000;
constexpr int kEventPosts = 50;
constexpr int kSubscribers = 10;
constexpr int kHubPosts = 200;
constexpr int kListeners = 8;  // a player's components, visuals and markers
constexpr double kEventTarget = 1.5;
constexpr double kHubTarget = 1.2;

// The events a frame posts, in turn.
const char* const kPosted[] = {"OnPlayerScoreUpdate", "OnPlayerTrick", "OnTrickFx", "OnPlayerCollide",
                               "OnPlayerPickupCountUpdate"};
constexpr int kPostedCount = int(sizeof kPosted / sizeof kPosted[0]);

struct TrickRecord {
    void* player;
    void* detector;
    unsigned char phase;
    float gauge;
};

volatile long g_sink = 0;

void GameHandler(const char*, const char*, const void* data, void* context)
{
    *static_cast<long*>(context) += data != nullptr ? 1 : 0;
}

void PlainHandler(const char*, const char*, const EventPayload* data, uintptr_t userValue)
{
    *reinterpret_cast<long*>(userValue) += data != nullptr && data->wide[0] != 0 ? 1 : 0;
}

struct TickMessage : TypedDelegate<TickMessage> {
    int frame = 0;
};

void CountTick(const Delegate*, void* context)
{
    ++*static_cast<long*>(context);
}

const char* Verdict(double ratio, double target)
{
    return ratio <= target ? "met" : "NOT met";
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    bkInitEvents();
    RegisterGameEvents();
    TrickRecord record{};
    long heard = 0;

    // The game's subscriptions, then plain callback clients on the same events.
    double gamePosts = 0.0;
    {
        std::vector<GameEventSubscription> slots(kPostedCount * kSubscribers);
        for (int e = 0; e < kPostedCount; ++e)
            for (int s = 0; s < kSubscribers; ++s)
                SubscribeGameEvent(kPosted[e], &slots[size_t(e * kSubscribers + s)], GameHandler, &heard);
        gamePosts = BestSecondsPerRun(kRounds, kFrames, [&] {
            for (int i = 0; i < kEventPosts; ++i)
                PostGameEvent(kPosted[i % kPostedCount], nullptr, &record);
        });
    }
    double plainPosts = 0.0;
    {
        std::vector<EventClient*> clients;
        for (int e = 0; e < kPostedCount; ++e)
            for (int s = 0; s < kSubscribers; ++s)
                clients.push_back(bkAddEventCallback(kPosted[e], PlainHandler, reinterpret_cast<uintptr_t>(&heard), 1));
        EventPayload payload{};
        payload.wide[0] = reinterpret_cast<uintptr_t>(&record);
        plainPosts = BestSecondsPerRun(kRounds, kFrames, [&] {
            for (int i = 0; i < kEventPosts; ++i)
                bkGenerateEvent(kPosted[i % kPostedCount], nullptr, &payload, 1);
        });
        for (EventClient*& client : clients)
            bkRemoveEventClient(&client);
    }

    MessageHub hub;
    CMessageBroadcaster broadcaster(MessageHub::kReserve, MemoryCategoryTable[kMemCategoryDefault]);
    std::vector<std::unique_ptr<CMessageDispatcher>> listeners;
    for (int i = 0; i < kListeners; ++i) {
        listeners.push_back(std::make_unique<CMessageDispatcher>(nullptr, i % 2));
        listeners.back()->AddHandler(TickMessage::TypeId(), CountTick, &heard);
        hub.AddListener(listeners.back().get(), 0);
        broadcaster.AddListener(listeners.back().get(), 0);
    }
    TickMessage tick;
    const double hubPosts = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (int i = 0; i < kHubPosts; ++i)
            hub.Post(&tick, 1);
    });
    const double broadcasts = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (int i = 0; i < kHubPosts; ++i)
            broadcaster.Broadcast(&tick, 1);
    });
    for (auto& listener : listeners) {
        hub.RemoveListener(listener.get());
        broadcaster.RemoveListener(listener.get());
    }
    g_sink = heard;

    const double eventRatio = gamePosts / plainPosts;
    const double hubRatio = hubPosts / broadcasts;
    std::printf("frame: %d game events to %d subscribers each, %d hub posts to %d listeners\n", kEventPosts,
                kSubscribers, kHubPosts, kListeners);
    std::printf("PostGameEvent: %.3f us per frame; bkGenerateEvent to plain clients: %.3f us; ratio %.3f, target at most "
                "%.1f: %s\n",
                gamePosts * 1e6, plainPosts * 1e6, eventRatio, kEventTarget, Verdict(eventRatio, kEventTarget));
    std::printf("MessageHub::Post: %.3f us per frame; CMessageBroadcaster::Broadcast: %.3f us; ratio %.3f, target at "
                "most %.1f: %s\n",
                hubPosts * 1e6, broadcasts * 1e6, hubRatio, kHubTarget, Verdict(hubRatio, kHubTarget));
    bkShutdownEvents();
    return 0;
}
