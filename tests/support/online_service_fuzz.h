#pragma once
// Damaged outside input of the online service and the online layer, for the fuzz program and
// its fixed-seed subset in the tests:
// - directory frames (any type, texts at and past their bounds, counts past theirs, cut short,
//   lengthened, bytes flipped), read from bytes that end at a page nobody may touch, and sent
//   over TCP to a live directory, which must keep serving;
// - peer datagrams sent over 127.0.0.1 to a game identity's UDP port: forged and invalid
//   senders, other receivers, wrong magic, cut short, oversized, garbage; the service must hold
//   at most its queue and hand the hooks nothing over the context's packet size;
// - lobby values (long, non-numeric, signed, in any base, missing) and lobby counts read by the
//   lobby search: names stay within 127 characters and the result count within 20.
// The rig's cases need a directory process, the service started against it and the online
// layer's records (support/online_directory.h, support/online_layer_scope.h).

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// Reads a damaged frame; needs nothing running.
std::string DirectoryFrameFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

class OnlineFuzzRig {
public:
    // Against the directory at `port`, with the service started (identity 0) and the layer's
    // records attached; a second identity plays the other machine.
    explicit OnlineFuzzRig(uint16_t port);
    ~OnlineFuzzRig();
    OnlineFuzzRig(const OnlineFuzzRig&) = delete;
    OnlineFuzzRig& operator=(const OnlineFuzzRig&) = delete;
    bool Ready() const;

    std::string DatagramCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    std::string LobbyValueCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    std::string DirectoryStreamCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace test_support
