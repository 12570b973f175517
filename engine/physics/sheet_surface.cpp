#include "engine/physics/sheet_surface.h"

#include "engine/collision/shape_mass.h"
#include "engine/collision/sim_actor.h"
#include "engine/collision/triangle_tests.h"
#include "maths/vector.h"

namespace {

constexpr int kCorners = 3;

const SimActor* Particle(const SimSheetSurface& sheet, int32_t number)
{
    return number >= 0 && number < sheet.particleCount ? sheet.particles[number] : nullptr;
}

} // namespace

void simSheetUpdateSurface(SimSheetSurface* sheet)
{
    CollTriList* list = sheet->list;
    if (!list || !list->triangles || sheet->width <= 0)
        return;
    const int32_t perStrip = 2 * sheet->width;
    const int32_t vertices = perStrip + 2;
    const int32_t strips = list->count / perStrip;
    int32_t at = 0;
    for (int32_t strip = 0; strip < strips && at + vertices <= sheet->orderCount; ++strip) {
        CollTriangle* triangles = list->triangles + strip * perStrip;
        for (int32_t k = 0; k < vertices; ++k, ++at) {
            const SimActor* particle = Particle(*sheet, sheet->order[at]);
            if (!particle)
                continue;
            // The k-th vertex is corner c of triangle k - c, where that triangle is in the strip.
            for (int corner = 0; corner < kCorners; ++corner) {
                const int32_t t = k - corner;
                if (t < 0 || t >= perStrip)
                    continue;
                triangles[t].vertex[corner] = particle->targetPosition;
                if (corner == kCorners - 1)
                    collTriangleComputeNormal(&triangles[t]);
            }
        }
        // Each strip ends with an entry that is no vertex.
        ++at;
    }
    collTriListBounds(list);
}

void simSheetComputeNormals(SimSheetSurface* sheet)
{
    const int32_t stride = sheet->width + 1;
    if (sheet->width <= 0 || !sheet->normals)
        return;
    for (int32_t s = 0; s < sheet->particleCount; ++s) {
        const int32_t row = s / stride;
        const int32_t column = s % stride;
        const SimActor* self = Particle(*sheet, s);
        const SimActor* alongRow = Particle(*sheet, column == 0 ? s + 1 : s - 1);
        const SimActor* acrossRows = Particle(*sheet, row == 0 ? s + stride : s - stride);
        if (!self || !alongRow || !acrossRows)
            continue;
        const Vector3& p = self->position;
        const Vector3 a = {p.x - alongRow->position.x, p.y - alongRow->position.y, p.z - alongRow->position.z, 0.0f};
        const Vector3 b = {p.x - acrossRows->position.x, p.y - acrossRows->position.y,
                           p.z - acrossRows->position.z, 0.0f};
        Vector3 n;
        bVectorCross(&n, a, b);
        n.w = 0.0f;
        if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
            continue;
        bVectorNormalise(&n, n);
        // The neighbours lie on the other side in row 0 and in column 0, which turns the cross
        // product over; in the corner both sides change and it comes out right.
        if ((row == 0) != (column == 0)) {
            n.x = -n.x;
            n.y = -n.y;
            n.z = -n.z;
        }
        n.w = sheet->normals[s].w;
        sheet->normals[s] = n;
    }
}
