#pragma once
// Collects the kernel messages written while it exists (one at a time per process), so a
// test can check that a failure was reported and by whom.

#include <string>
#include <vector>

namespace test_support {

class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const std::vector<std::string>& Messages() const;
    // Messages that begin with `prefix` (a function name and colon).
    int CountStartingWith(const std::string& prefix) const;
    bool Has(const std::string& prefix) const { return CountStartingWith(prefix) > 0; }
    void Clear();
};

} // namespace test_support
