#pragma once
// One case of damaged screen-dialog designer data: dialog and confirmation entries with keys
// duplicated or missing, priorities and default buttons out of range, button sets and pages out
// of range, rows of the wrong class and lists missing; screen-message kinds with duplicate keys,
// Copies up to 255 and odd display times. A screen dialog and the screen messages are built over
// them with a menu set that starts or declines, then random requests, picks, cancellations,
// overlay notices, screen messages, resets and frames are posted. The fault is empty when every
// result stayed defined: the queue stayed sorted by priority, its requests with entries, ids of
// their own and confirmation button sets in range, answers in range, the slots' flags defined,
// and no menu registry outlived the case.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct DialogRecordCaseResult {
    std::string fault;
    uint32_t shown = 0;    // requests queued over the case
    uint32_t closed = 0;   // closings announced
    uint32_t messages = 0; // screen-message slots built
};
DialogRecordCaseResult RunDialogRecordCase(std::mt19937& random);

} // namespace test_support
