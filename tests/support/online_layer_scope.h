#pragma once
// The online layer as its tests use it: a state block attached and a session record set, as
// online start leaves them (maximum players, private and public slots, idle state), with the
// data slots cleared; the layer's lobby, search and peer link pointers, its sources and the
// interface's current page are put back when it goes.

#include <memory>

#include "engine/online/state/online_state.h"

namespace test_support {

class OnlineLayerScope {
public:
    explicit OnlineLayerScope(int maximumPlayers = 4, int privateSlots = 0);
    ~OnlineLayerScope();
    OnlineLayerScope(const OnlineLayerScope&) = delete;
    OnlineLayerScope& operator=(const OnlineLayerScope&) = delete;

    OnlineStateBlock& Block() { return *block_; }
    OnlineSession& Session() { return *session_; }

private:
    std::unique_ptr<OnlineStateBlock> block_;
    std::unique_ptr<OnlineSession> session_;
    OnlineLayerSources sources_;
};

} // namespace test_support
