#include "engine/collision/contact.h"

#include "maths/matrix.h"

#include <utility>

void collContactFlip(CollContact* contact)
{
    contact->normal.x = -contact->normal.x;
    contact->normal.y = -contact->normal.y;
    contact->normal.z = -contact->normal.z;
    std::swap(contact->meshA, contact->meshB);
    std::swap(contact->materialA, contact->materialB);
    std::swap(contact->triangleA, contact->triangleB);
    std::swap(contact->featureA, contact->featureB);
    std::swap(contact->childA, contact->childB);
    std::swap(contact->attributesA, contact->attributesB);
}

void collContactsToFrame(const Matrix44& matrix, uint32_t flags, CollContact* contacts, int32_t first, int32_t count)
{
    for (int32_t i = first; i < first + count; ++i) {
        if (flags & kCollPairPoint)
            bmTransformPoint4(matrix, &contacts[i].point);
        if (flags & kCollPairNormal)
            bMatrixRotateVectorInPlace(matrix, &contacts[i].normal);
    }
}

int32_t collPairTestSwapped(CollPairTest testBA, const void* shapeA, const void* shapeB, const Vector3* displacement,
                            uint32_t flags, CollContact* contacts, int32_t maximum, bool exchangeFeatures)
{
    Vector3 back;
    if (displacement)
        back = {-displacement->x, -displacement->y, -displacement->z, displacement->w};
    // The point is moved by the fraction, so the fraction is asked for with the point.
    const uint32_t innerFlags = displacement && (flags & kCollPairPoint) ? flags | kCollPairFraction : flags;
    const int32_t count =
        testBA(shapeB, shapeA, displacement ? &back : nullptr, innerFlags, contacts, maximum, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        CollContact& c = contacts[i];
        if (displacement && (flags & kCollPairPoint)) {
            c.point.x += c.fraction * displacement->x;
            c.point.y += c.fraction * displacement->y;
            c.point.z += c.fraction * displacement->z;
        }
        if (exchangeFeatures) {
            collContactFlip(&c);
        } else if (flags & kCollPairNormal) {
            // A normal that was not asked for was not written: it stays as the caller left it.
            c.normal.x = -c.normal.x;
            c.normal.y = -c.normal.y;
            c.normal.z = -c.normal.z;
        }
    }
    return count;
}
