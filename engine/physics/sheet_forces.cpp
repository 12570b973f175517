// A sheet's proxy body and normals each step, and the drag and pressure on its particles.

#include "engine/physics/sheet_forces.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/sim_world_setup.h"
#include "maths/vector.h"

using namespace simbody;

namespace {

bool Paused(const SimSystemRecord* system)
{
    return (system->flags & kSimSheetFlagA) && !(system->flags & kSimSheetPressure);
}

} // namespace

void simSheetNormals(SimSystemRecord* system)
{
    if (!system)
        return;
    SimSheetSurface& sheet = system->sheet;
    sheet.particles = system->bodies;
    sheet.particleCount = system->bodyCount;
    if (sheet.list && sheet.list->triangles) {
        simSheetUpdateSurface(&sheet);
        if (SimActor* proxy = system->sheetProxy) {
            simActorWake(proxy, 0);
            simActorClearMotion(proxy);
            Vector3 centre = sheet.list->centre;
            centre.w = 1.0f;
            simActorSetPosition(proxy, centre, kSimRefCentreOfMass, 0);
            simGetWorldCalls().refreshLinks(proxy->world, proxy);
            system->sheetShape.radius = sheet.list->radius;
        }
    }
    if (Paused(system))
        return;
    simSheetComputeNormals(&sheet);
}

void simSheetForces(SimSystemRecord* system)
{
    if (!system || Paused(system) || system->bodyCount <= 0 || !system->sheet.normals)
        return;
    int32_t count = system->bodyCount;
    if ((system->flags & kSimSheetLastIsProxy) && count > 0)
        --count;
    if (count <= 0)
        return;
    SimActor* first = system->bodies[0];
    if (!first)
        return;
    SimWorld* world = first->world;
    float params[5] = {};
    if (world)
        simGetMaterialPairParams(world, first->material, first->material, &params[0], &params[1], &params[2],
                                 &params[3], &params[4]);
    const float b = params[3] * (world ? world->sheetDragScale : 0.0f);
    const float kn = system->normalDrag * b;
    const float kt = system->tangentialDrag * b;
    const Vector3* normals = system->sheet.normals;

    if (!(system->flags & kSimSheetPressure)) {
        for (int32_t i = 0; i < count; ++i) {
            SimActor* body = system->bodies[i];
            if (!body)
                continue;
            const Vector3& n = normals[i];
            const float vn = bVector3Dot(body->velocity, n);
            simActorAddForceAtPoint(body, bVectorScaled(n, -kn * vn), nullptr);
        }
        return;
    }
    const bool onlySum = (system->flags & kSimSheetFlagA) != 0;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        SimActor* body = system->bodies[i];
        if (!body)
            continue;
        const Vector3& n = normals[i];
        const Vector3& v = body->velocity;
        const float vn = bVector3Dot(v, n);
        sum += vn;
        if (onlySum)
            continue;
        const Vector3 tangential = {v.x - vn * n.x, v.y - vn * n.y, v.z - vn * n.z, 0.0f};
        Vector3 force = bVectorScaled(n, -kn * vn);
        force.x -= kt * tangential.x;
        force.y -= kt * tangential.y;
        force.z -= kt * tangential.z;
        simActorAddForceAtPoint(body, force, nullptr);
    }
    const float mean = sum / float(count);
    for (int32_t i = 0; i < count; ++i) {
        SimActor* body = system->bodies[i];
        if (body)
            simActorAddForceAtPoint(body, bVectorScaled(normals[i], -mean * system->pressure), nullptr);
    }
}
