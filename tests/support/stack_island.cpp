#include "support/stack_island.h"

#include "engine/physics/dynamics/solvers.h"

#include <array>

namespace test_support {

namespace {

using Vec = std::array<double, 3>;

Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A small deterministic generator: the same island on every machine.
struct Jitter {
    uint32_t state;
    double Next(double range)
    {
        state = state * 1664525u + 1013904223u;
        return range * ((state >> 8) / double(1u << 24) * 2.0 - 1.0);
    }
};

struct Box {
    Vec position;
    Vec velocity;
    Vec angularVelocity;
};

struct Row {
    int32_t bodyA;  // index of the upper box
    int32_t bodyB;  // the lower box, or -1 for the floor
    Vec rA;
    Vec rB;
};

} // namespace

StackIsland MakeStackIsland(int32_t boxes, uint32_t seed)
{
    constexpr double kHalf = 0.5;
    constexpr double kInverseMass = 1.0;
    constexpr double kInverseInertia = 6.0;  // unit cube of mass 1: I = 1/6 about every axis
    constexpr double kFallSpeed = 9.81 / 120.0;
    const Vec normal = {0.0, 1.0, 0.0};

    Jitter jitter{seed};
    std::vector<Box> stack(boxes);
    for (int32_t k = 0; k < boxes; ++k) {
        stack[k].position = {jitter.Next(0.05), kHalf + 2.0 * kHalf * k, jitter.Next(0.05)};
        stack[k].velocity = {jitter.Next(0.01), -kFallSpeed + jitter.Next(0.02), jitter.Next(0.01)};
        stack[k].angularVelocity = {jitter.Next(0.05), jitter.Next(0.05), jitter.Next(0.05)};
    }

    std::vector<Row> rows;
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t k = 0; k < boxes; ++k) {
        const double y = 2.0 * kHalf * k;
        for (const auto& corner : corners) {
            const Vec point = {stack[k].position[0] + corner[0] * (kHalf - 0.02) + jitter.Next(0.01), y,
                               stack[k].position[2] + corner[1] * (kHalf - 0.02) + jitter.Next(0.01)};
            Row row{};
            row.bodyA = k;
            row.bodyB = k - 1;
            for (int i = 0; i < 3; ++i)
                row.rA[i] = point[i] - stack[k].position[i];
            if (row.bodyB >= 0)
                for (int i = 0; i < 3; ++i)
                    row.rB[i] = point[i] - stack[row.bodyB].position[i];
            rows.push_back(row);
        }
    }

    StackIsland island;
    island.rows = static_cast<int32_t>(rows.size());
    const int32_t n = island.rows;
    island.matrix.assign(size_t(n) * n, 0.0f);
    island.rhs.assign(n, 0.0f);
    island.flags.assign(n, kSimRowUnilateral);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i; j < n; ++j) {
            double sum = 0.0;
            const int32_t bodiesI[2] = {rows[i].bodyA, rows[i].bodyB};
            const int32_t bodiesJ[2] = {rows[j].bodyA, rows[j].bodyB};
            const Vec* armsI[2] = {&rows[i].rA, &rows[i].rB};
            const Vec* armsJ[2] = {&rows[j].rA, &rows[j].rB};
            for (int p = 0; p < 2; ++p) {
                for (int q = 0; q < 2; ++q) {
                    if (bodiesI[p] < 0 || bodiesI[p] != bodiesJ[q])
                        continue;
                    const double s = (p == 0 ? 1.0 : -1.0) * (q == 0 ? 1.0 : -1.0);
                    const Vec ci = Cross(normal, *armsI[p]);
                    const Vec cj = Cross(normal, *armsJ[q]);
                    sum += s * (kInverseMass * Dot(normal, normal) + kInverseInertia * Dot(ci, cj));
                }
            }
            island.matrix[size_t(i) * n + j] = static_cast<float>(sum);
            island.matrix[size_t(j) * n + i] = static_cast<float>(sum);
        }
        // b = n . (velocity of A's point - velocity of B's point), a point's velocity v + r x w.
        const Box& a = stack[rows[i].bodyA];
        Vec relative = a.velocity;
        const Vec spinA = Cross(rows[i].rA, a.angularVelocity);
        for (int c = 0; c < 3; ++c)
            relative[c] += spinA[c];
        if (rows[i].bodyB >= 0) {
            const Box& b = stack[rows[i].bodyB];
            const Vec spinB = Cross(rows[i].rB, b.angularVelocity);
            for (int c = 0; c < 3; ++c)
                relative[c] -= b.velocity[c] + spinB[c];
        }
        island.rhs[i] = static_cast<float>(Dot(normal, relative));
    }
    return island;
}

} // namespace test_support
