#pragma once
// The seven operations that give every property type its behaviour: read a value from
// designer data, copy it to another object, acquire and release what it names when its owner
// is activated and deactivated, resolve it against a world, blend two values and free what it
// owns. Each switches on the reference's type hash; a type an operation does not handle, or a
// reference with no elements, is left alone.

#include <cstdint>

#include "engine/registry/property_ref.h"

struct AllocParams;
struct CQDataReader;
struct CurvePair;
class CQMode_World;
class CQSector;
class CQWorldNode;

// Resource type of curve resources.
constexpr int16_t kResourceTypeCurve = 34;

// 1, also for a type it does not read; a reference flagged kAttrNotRead is not read.
int ReadPropertyValue(CQDataReader* reader, PropertyRef* ref);
// Switches on the destination's type. Activation counts decide whether a copied handle keeps
// a reference; `releaseOld` says the destination's old value is sound (its owner was
// zero-filled), so what it owns (an instance, a list, a script, a hash list) goes first.
void CopyPropertyValue(PropertyRef* source, PropertyRef* destination, uint32_t sourceActivations,
                       uint32_t destinationActivations, CQSector* sector, CQWorldNode* node, uint32_t releaseOld,
                       const AllocParams* params);
void AcquirePropertyValue(PropertyRef* ref, CQMode_World* world, int32_t packageIdA, int32_t packageIdB);
void ReleasePropertyValue(PropertyRef* ref);
// Pass 0 binds; most types act only then.
void ResolvePropertyValue(PropertyRef* ref, CQMode_World* world, CQWorldNode* node, uint32_t pass);
// destination = a x (1 - t) + b x t; integers are truncated toward zero.
void InterpolatePropertyValue(PropertyRef* destination, PropertyRef* a, PropertyRef* b, float t);
void FreePropertyValue(PropertyRef* ref);

// A curve pair with a hash gets a handle of a curve resource: an existing one gains a
// reference, else a new one is registered to load later.
void AcquireCurveResource(CurvePair* pair, int32_t packageIdA, int32_t packageIdB);
// The package id an Asset's creator gets: modes 0 and 4 none (-1), 1 and 3 a, 2 b, others 0.
int32_t PackageModeFor(int32_t mode, int32_t packageIdA, int32_t packageIdB);
