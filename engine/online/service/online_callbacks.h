#pragma once
// The online layer's callback and call-result records, embedded in its objects. A callback
// record runs its owner's handler for every notice of its id; a call-result record holds one
// pending call handle, runs its handler only for that handle (clearing it first) and passes
// the I/O-failure flag. Both run only inside SteamAPI_RunCallbacks.

#include <cstdint>

#include "platform/online/online_service.h"

template <class Owner, class Data>
class OnlineCallbackRecord final : public OnlineCallbackBase {
public:
    using Handler = void (*)(Owner* owner, Data* data);

    OnlineCallbackRecord(int id, int dataSize) : size_(dataSize) { callbackId = id; }
    OnlineCallbackRecord(const OnlineCallbackRecord&) = delete;
    OnlineCallbackRecord& operator=(const OnlineCallbackRecord&) = delete;
    ~OnlineCallbackRecord() { Unregister(); }

    // Nothing is registered for a null owner or handler; a registered record is moved.
    void Register(Owner* owner, Handler handler)
    {
        Unregister();
        if (owner == nullptr || handler == nullptr)
            return;
        owner_ = owner;
        handler_ = handler;
        SteamAPI_RegisterCallback(this, callbackId);
    }
    void Unregister()
    {
        if (registrationFlags & kOnlineCallbackRegistered)
            SteamAPI_UnregisterCallback(this);
    }
    bool Registered() const { return (registrationFlags & kOnlineCallbackRegistered) != 0; }

    void Run(void* data) override
    {
        if (handler_ != nullptr)
            handler_(owner_, static_cast<Data*>(data));
    }
    void RunResult(void* data, bool, uint64_t) override { Run(data); }
    int DataSize() const override { return size_; }

private:
    int size_;
    Owner* owner_ = nullptr;
    Handler handler_ = nullptr;
};

template <class Owner, class Data>
class OnlineCallResultRecord final : public OnlineCallbackBase {
public:
    using Handler = void (*)(Owner* owner, Data* data, bool ioFailure);

    OnlineCallResultRecord(int id, int dataSize) : size_(dataSize) { callbackId = id; }
    OnlineCallResultRecord(const OnlineCallResultRecord&) = delete;
    OnlineCallResultRecord& operator=(const OnlineCallResultRecord&) = delete;
    ~OnlineCallResultRecord() { Cancel(); }

    // A new request replaces the pending one; a handle of 0 leaves none pending.
    void Set(uint64_t handle, Owner* owner, Handler handler)
    {
        Cancel();
        owner_ = owner;
        handler_ = handler;
        handle_ = handle;
        if (handle != 0)
            SteamAPI_RegisterCallResult(this, handle);
    }
    void Cancel()
    {
        if (handle_ != 0)
            SteamAPI_UnregisterCallResult(this, handle_);
        handle_ = 0;
    }
    uint64_t Handle() const { return handle_; }
    bool Pending() const { return handle_ != 0; }

    void Run(void* data) override { RunResult(data, false, handle_); }
    void RunResult(void* data, bool ioFailure, uint64_t handle) override
    {
        if (handle != handle_ || handle_ == 0)
            return;
        handle_ = 0;
        if (handler_ != nullptr)
            handler_(owner_, static_cast<Data*>(data), ioFailure);
    }
    int DataSize() const override { return size_; }

private:
    int size_;
    uint64_t handle_ = 0;
    Owner* owner_ = nullptr;
    Handler handler_ = nullptr;
};

// Data sizes the records report, by id.
constexpr int kOnlineDataSizeOverlay = 1;
constexpr int kOnlineDataSizeJoinRequested = 16;
constexpr int kOnlineDataSizeLobbyDataUpdate = 24;
constexpr int kOnlineDataSizeGameCreated = 24;
constexpr int kOnlineDataSizeSessionRequest = 8;
constexpr int kOnlineDataSizeConnectFail = 9;
constexpr int kOnlineDataSizeLobbyEnter = 24;
constexpr int kOnlineDataSizeLobbyList = 4;
constexpr int kOnlineDataSizeLobbyCreated = 16;
