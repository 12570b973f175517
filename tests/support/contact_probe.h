#pragma once
// A contact array between guard records for calling pair tests directly: every byte starts
// as a pattern, so a test can tell which records and fields a pair test wrote.

#include "engine/collision/contact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>

namespace test_support {

// A point (w 1) and a direction (w 0), as the pair tests take them.
inline Vector3 P(float x, float y, float z)
{
    return {x, y, z, 1.0f};
}
inline Vector3 D(float x, float y, float z)
{
    return {x, y, z, 0.0f};
}

class ContactProbe {
public:
    static constexpr int kRoom = 6;
    static constexpr unsigned char kPattern = 0xC3;

    ContactProbe() { std::memset(static_cast<void*>(records_), kPattern, sizeof records_); }

    CollContact* array() { return records_ + 1; }
    const CollContact& operator[](int i) const { return records_[1 + i]; }

    // Runs a pair test on the array with the given room.
    int32_t Run(CollPairTest test, const void* a, const void* b, const Vector3* displacement, uint32_t flags,
                int32_t maximum)
    {
        return test(a, b, displacement, flags, array(), maximum, nullptr);
    }

    // Contact i (and everything after it, guard included) was not written.
    bool UntouchedFrom(int i) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(records_ + 1 + i);
        const size_t size = sizeof(CollContact) * size_t(kRoom + 1 - i);
        for (size_t k = 0; k < size; ++k)
            if (bytes[k] != kPattern)
                return false;
        return GuardBeforeUntouched();
    }
    bool GuardBeforeUntouched() const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(records_);
        for (size_t k = 0; k < sizeof(CollContact); ++k)
            if (bytes[k] != kPattern)
                return false;
        return true;
    }
    // The bytes of a field of contact i still hold the pattern.
    template <typename Field>
    bool FieldUntouched(int i, Field CollContact::*field) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&(records_[1 + i].*field));
        for (size_t k = 0; k < sizeof(Field); ++k)
            if (bytes[k] != kPattern)
                return false;
        return true;
    }

private:
    CollContact records_[kRoom + 2];
};

constexpr uint32_t kAllContactFields = kCollPairFraction | kCollPairPoint | kCollPairNormal | kCollPairDepth;

inline bool Finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Any collision data record of fixed size, held for a table of cases.
struct ShapeRecord {
    alignas(16) unsigned char bytes[64];

    template <typename Record>
    static ShapeRecord Of(const Record& record)
    {
        static_assert(sizeof(Record) <= sizeof(bytes));
        ShapeRecord shape{};
        std::memcpy(shape.bytes, &record, sizeof record);
        return shape;
    }
    const void* data() const { return bytes; }
};

// What one expected contact holds (x, y, z of point and normal are compared).
struct ExpectedContact {
    Vector3 point;
    Vector3 normal;
    float fraction;
    float depth;
};

// One call of a pair test and the contacts it must give, all four fields asked for.
struct PairCase {
    const char* name;
    CollPairTest test;
    ShapeRecord a, b;
    bool swept;
    Vector3 displacement;
    uint32_t options;  // flag bits besides the four fields
    int32_t maximum;
    int32_t count;
    ExpectedContact expected[3];
};

inline void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.name;
}

inline ::testing::AssertionResult NearXYZ(const Vector3& actual, const Vector3& expected, float tolerance)
{
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Runs the case and checks the count, every field of every contact, and that nothing beyond
// the room was written.
inline void CheckPairCase(const PairCase& c, float tolerance = 1e-4f)
{
    ContactProbe probe;
    const int32_t count = probe.Run(c.test, c.a.data(), c.b.data(), c.swept ? &c.displacement : nullptr,
                                    kAllContactFields | c.options, c.maximum);
    ASSERT_EQ(count, c.count);
    for (int32_t i = 0; i < count; ++i) {
        const CollContact& got = probe[i];
        const ExpectedContact& want = c.expected[i];
        EXPECT_TRUE(NearXYZ(got.point, want.point, tolerance)) << "point of contact " << i;
        EXPECT_TRUE(NearXYZ(got.normal, want.normal, tolerance)) << "normal of contact " << i;
        EXPECT_NEAR(got.fraction, want.fraction, tolerance) << "fraction of contact " << i;
        EXPECT_NEAR(got.depth, want.depth, tolerance) << "depth of contact " << i;
    }
    EXPECT_TRUE(probe.UntouchedFrom(c.maximum > 0 ? c.maximum : 0));
}

} // namespace test_support
