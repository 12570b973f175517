#pragma once
// Damaged texts the framework takes from outside for the framework-text fuzz program and its
// fixed-seed subset in the tests: pages of leaderboard results (names of any bytes, with or
// without a terminator in their field, extreme ranks and scores, first rows anywhere, display
// rows with overlays missing, a text hook that takes some fields over) filled into display
// rows from rows that end at a page nobody may touch; and save file names from titles of any
// bytes and length and user indexes of any value, one at a time into a name that ends at such
// a page and in sequences through the framework's save information; and the build information's
// texts: a product title of any bytes and length (the window title too), compiler dates and
// times of any shape, version numbers of any value, read into outputs of any size that end at
// such a page. Needs the memory system.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_support {

class FrameworkTextFuzz {
public:
    static constexpr int kKinds = 3;
    static const char* Extension(int kind);

    // Runs one case of kind `kind`. Returns an empty text when every check held, else what
    // failed; *outcome names how it ended and *input gets the case's bytes (to keep a failed
    // case).
    std::string Case(int kind, std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

    // The rows filled are the smaller of the display's rows and the results from the first
    // row on, nothing for a page without its words; each filled overlay shows its result's
    // name (cut at its field), rank and score, or was left to the hook, which is given them;
    // no row past them is touched.
    std::string ResultPageCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    // A name is the title cut to fit, then " <index>.save", within 31 characters; each user
    // index keeps its own name until sixteen are held, after which a new index is refused
    // with one message and keeps the default file name.
    std::string SaveNameCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    // The date and time line is each text cut to 15 characters, the whole cut to the output; a
    // built-in style's version is its month, day, numbers and year as the date gives them, cut to
    // the output; another style runs the game's formatter or leaves the output alone; the product
    // title becomes the window title while none is set. Leaves no build information and no
    // custom window title behind.
    std::string BuildTextCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
};

} // namespace test_support
