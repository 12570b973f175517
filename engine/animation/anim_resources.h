#pragma once
// The two small resources that give animated model instances their animations: animation
// data (a model file of the package whose animation list is searched, and through its
// dependencies the lists of further animation data) and anim trees.

#include <cstdint>

#include "engine/animation/actor_library_seam.h"
#include "engine/resources/resource.h"

constexpr int16_t kResourceTypeAnimTree = 21;
constexpr int16_t kResourceTypeAnimGraph = 22;

class CQAnimDataResource : public CQResource {
public:
    CQAnimDataResource(int32_t packageId, const char* name);
    // Named "animdata" until the hash is set, with rebinding.
    CQAnimDataResource(int32_t packageId, uint32_t nameHash);

    void* GetData() const override { return const_cast<void*>(data); }
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;
    // A bound or unbound animation-data dependency changes the count and the bounds of the
    // animated instances that use this data.
    void OnDependencyChanged(CQResource* other, int event) override;

    // The record of the entry whose source is the animation, searched in the data first and
    // then in the animation-data dependencies in turn; null when none has it.
    const void* FindAnimation(uint32_t source, AnimationEntry* out = nullptr) const;
    // A variant of the group keyed by the animation: a negative index picks one at random,
    // an index below the group's count picks that one; else the plain search. The data first,
    // then the dependencies.
    const void* FindAnimationVariant(uint32_t source, int index, AnimationEntry* out = nullptr) const;
    // The entry of a record found by either search.
    bool DescribeAnimation(const void* record, AnimationEntry* out) const;
    // The data's box grown by the box of every bound animation-data dependency but the
    // excluded one (a dependency on its way out).
    void GetAnimationBounds(Vector3* min, Vector3* max, const CQResource* excluded = nullptr) const;

    const void* data = nullptr;
    uint32_t animationCount = 0;

private:
    const void* SearchData(uint32_t source, AnimationEntry* out) const;
    const void* SearchVariant(uint32_t source, int index, AnimationEntry* out) const;
};

class CQAnimTreeResource : public CQResource {
public:
    CQAnimTreeResource(int32_t packageId, uint32_t nameHash);

    void* GetData() const override { return const_cast<void*>(data); }
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;

    const void* data = nullptr;
};
