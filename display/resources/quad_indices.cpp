#include "display/resources/quad_indices.h"

#include <array>

namespace {

constexpr int kVerticesPerQuad = 4;
constexpr int kTableIndices = kQuadIndexQuads * kQuadIndicesPerQuad;
static_assert(kQuadIndexQuads * kVerticesPerQuad <= 65536, "the last quad's vertices must fit 16-bit indices");

using QuadTable = std::array<uint16_t, kTableIndices>;

constexpr QuadTable MakeTable(bool fan)
{
    // Corner order of the two triangles of one quad.
    constexpr int kStrip[kQuadIndicesPerQuad] = {0, 1, 2, 1, 3, 2};
    constexpr int kFan[kQuadIndicesPerQuad] = {0, 1, 2, 0, 2, 3};
    QuadTable table{};
    for (int q = 0; q < kQuadIndexQuads; ++q)
        for (int i = 0; i < kQuadIndicesPerQuad; ++i)
            table[size_t(q * kQuadIndicesPerQuad + i)] = uint16_t(q * kVerticesPerQuad + (fan ? kFan[i] : kStrip[i]));
    return table;
}

// Built at compile time: no start-up order and nothing to release.
constexpr QuadTable kStripTable = MakeTable(false);
constexpr QuadTable kFanTable = MakeTable(true);

} // namespace

const uint16_t* bdQuadIndices(bool fan)
{
    return fan ? kFanTable.data() : kStripTable.data();
}
