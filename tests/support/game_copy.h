#pragma once
// The copy of the game that tests start: the shipped program's composition under an entry
// point of the test build, which takes the names of its two instance mutexes from these
// environment variables, so that copies started by tests running at the same time do not
// see each other. The shipped program never reads them.

namespace test_support {

constexpr char kGameCopyProgram[] = "wendral_copy.exe";
// The entry point's mutex.
constexpr char kEntryMutexVariable[] = "WENDRAL_INSTANCE_MUTEX";
// The platform's mutex, taken when several copies are not allowed.
constexpr char kPlatformMutexVariable[] = "WENDRAL_STARTUP_MUTEX";

} // namespace test_support

namespace test_support {

// BOARD:SCORE: the copy plays the end of an online game (tests/helpers/wendral_copy.cpp): the
// host posts the score and ends the game, a guest logs the board's rows as its viewer has them.
constexpr char kOnlineScoreVariable[] = "WENDRAL_COPY_ONLINE_SCORE";

} // namespace test_support

namespace test_support {

// WORLD:LIMIT:F0,F1,F2,F3: the copy plays a local four-player deathmatch to LIMIT frags in WORLD,
// started from the main menu, and gives slot s its Fs frags (tests/helpers/wendral_copy.cpp).
constexpr char kDeathMatchVariable[] = "WENDRAL_COPY_DEATHMATCH";
// PICKUPS:FRAGS: the copy plays part of a solo level (tests/helpers/wendral_copy.cpp). Once the
// level runs with its loading page gone, player 0 is set down on a pickup that can be taken,
// PICKUPS times, and takes it through its own contact; then, FRAGS times, a computer player
// touched by player 0 is set down under the level's death zone, whose death credits player 0
// with a frag. Each step is logged, and player 0's score and frags whenever they change
// after the first.
constexpr char kSoloPlayVariable[] = "WENDRAL_COPY_SOLO_PLAY";

} // namespace test_support
