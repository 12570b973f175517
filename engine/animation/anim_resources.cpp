#include "engine/animation/anim_resources.h"

#include <new>

#include "engine/animation/actor_instance.h"
#include "engine/animation/animated_instances.h"
#include "engine/resources/resource_manager.h"
#include "maths/scalar.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr const char* kUnnamedAnimData = "animdata";

ModelInfo Describe(const void* model)
{
    ModelInfo info{};
    if (model != nullptr)
        GetActorLibrary().DescribeModel(model, &info);
    return info;
}

// Calls visit(handle) for each animation-data dependency until it answers true.
template <typename Visit>
bool ForEachAnimDataDependency(const CQResource& resource, Visit visit)
{
    ResourceLink* start = resource.dependencies;
    if (start == nullptr)
        return false;
    ResourceLink* link = start;
    do {
        ResourceLink* next = link->next;
        CQResource* handle = link->handle;
        if (handle != nullptr && handle->type == kResourceTypeAnimData &&
            visit(*static_cast<const CQAnimDataResource*>(handle)))
            return true;
        link = next;
    } while (link != start && link != nullptr);
    return false;
}

void Grow(Vector3* min, Vector3* max, const ModelInfo& info)
{
    min->x = info.boxMin.x < min->x ? info.boxMin.x : min->x;
    min->y = info.boxMin.y < min->y ? info.boxMin.y : min->y;
    min->z = info.boxMin.z < min->z ? info.boxMin.z : min->z;
    max->x = info.boxMax.x > max->x ? info.boxMax.x : max->x;
    max->y = info.boxMax.y > max->y ? info.boxMax.y : max->y;
    max->z = info.boxMax.z > max->z ? info.boxMax.z : max->z;
}

} // namespace

CQAnimDataResource::CQAnimDataResource(int32_t packageId, const char* name)
    : CQResource(packageId, name, kResourceTypeAnimData)
{
    flags |= kResRunTime;
}

CQAnimDataResource::CQAnimDataResource(int32_t packageId, uint32_t hash)
    : CQResource(packageId, kUnnamedAnimData, kResourceTypeAnimData)
{
    flags |= kResRunTime;
    SetNameHash(hash, 1);
}

int CQAnimDataResource::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0)
        return 0;
    data = bkFindResource(nameHash, kResourceTypeActor, bkGetLanguage());
    if (data == nullptr)
        return 0;
    animationCount = uint32_t(Describe(data).animationCount);
    return 1;
}

void CQAnimDataResource::Unload()
{
    // The users hear of the unbind while the data is still there: they free the slots
    // that play its animations and save what plays by name.
    CQResource::Unload();
    data = nullptr;
}

CQResource* CQAnimDataResource::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr) {
        target = new (std::nothrow) CQAnimDataResource(0, 0u);
        if (target == nullptr) {
            bkMessage("CQAnimDataResource::Clone: no memory for the copy\n");
            return nullptr;
        }
    }
    return CQResource::Clone(target);
}

void CQAnimDataResource::OnDependencyChanged(CQResource* other, int event)
{
    if (other == nullptr || other->type != kResourceTypeAnimData)
        return;
    if (event != kDependencyBound && event != kDependencyGoing)
        return;
    const uint32_t count = static_cast<const CQAnimDataResource*>(other)->animationCount;
    if (event == kDependencyBound)
        animationCount += count;
    else
        animationCount = animationCount >= count ? animationCount - count : 0;
    ResourceLink* start = dependants;
    if (start == nullptr)
        return;
    ResourceLink* link = start;
    do {
        ResourceLink* next = link->next;
        CQResource* handle = link->handle;
        if (handle != nullptr && handle->type == kResourceTypeActor &&
            (static_cast<CQActorInstance*>(handle)->options & kOptAnimated) != 0) {
            auto* instance = static_cast<CQAnimatedActorInstance*>(handle);
            if (event == kDependencyBound)
                instance->RefreshAnimationBounds();
            else
                instance->OnAnimDataRemoved(static_cast<CQAnimDataResource*>(other));
        }
        link = next;
    } while (link != start && link != nullptr);
}

const void* CQAnimDataResource::SearchData(uint32_t source, AnimationEntry* out) const
{
    if (data == nullptr)
        return nullptr;
    ActorLibrary& library = GetActorLibrary();
    const int count = Describe(data).animationCount;
    for (int i = 0; i < count; ++i) {
        AnimationEntry entry{};
        if (library.GetModelAnimation(data, i, &entry) && entry.source == source) {
            if (out != nullptr)
                *out = entry;
            return entry.record;
        }
    }
    return nullptr;
}

const void* CQAnimDataResource::SearchVariant(uint32_t source, int index, AnimationEntry* out) const
{
    if (data == nullptr)
        return nullptr;
    ActorLibrary& library = GetActorLibrary();
    const int count = Describe(data).animationCount;
    for (int i = 0; i < count;) {
        AnimationEntry first{};
        if (!library.GetModelAnimation(data, i, &first))
            break;
        const int size = first.variantCount > 0 ? first.variantCount : 1;
        if (first.groupKey == source) {
            int pick = -1;
            if (index < 0)
                pick = int(bkRandomStep() % uint32_t(size));
            else if (index < size)
                pick = index;
            AnimationEntry entry{};
            if (pick < 0 || i + pick >= count || !library.GetModelAnimation(data, i + pick, &entry))
                return nullptr;
            if (out != nullptr)
                *out = entry;
            return entry.record;
        }
        i += size;
    }
    return nullptr;
}

const void* CQAnimDataResource::FindAnimation(uint32_t source, AnimationEntry* out) const
{
    if (data == nullptr)
        return nullptr;
    if (const void* found = SearchData(source, out))
        return found;
    const void* found = nullptr;
    ForEachAnimDataDependency(*this, [&](const CQAnimDataResource& dependency) {
        found = dependency.SearchData(source, out);
        return found != nullptr;
    });
    return found;
}

const void* CQAnimDataResource::FindAnimationVariant(uint32_t source, int index, AnimationEntry* out) const
{
    if (data == nullptr)
        return nullptr;
    const void* found = SearchVariant(source, index, out);
    if (found == nullptr)
        found = SearchData(source, out);
    if (found != nullptr)
        return found;
    ForEachAnimDataDependency(*this, [&](const CQAnimDataResource& dependency) {
        found = dependency.SearchVariant(source, index, out);
        if (found == nullptr)
            found = dependency.SearchData(source, out);
        return found != nullptr;
    });
    return found;
}

bool CQAnimDataResource::DescribeAnimation(const void* record, AnimationEntry* out) const
{
    if (record == nullptr)
        return false;
    ActorLibrary& library = GetActorLibrary();
    auto search = [&](const CQAnimDataResource& resource) {
        const int count = Describe(resource.data).animationCount;
        for (int i = 0; i < count; ++i) {
            AnimationEntry entry{};
            if (library.GetModelAnimation(resource.data, i, &entry) && entry.record == record) {
                *out = entry;
                return true;
            }
        }
        return false;
    };
    return search(*this) || ForEachAnimDataDependency(*this, search);
}

void CQAnimDataResource::GetAnimationBounds(Vector3* min, Vector3* max, const CQResource* excluded) const
{
    const ModelInfo info = Describe(data);
    *min = info.boxMin;
    *max = info.boxMax;
    ForEachAnimDataDependency(*this, [&](const CQAnimDataResource& dependency) {
        if (&dependency != excluded && dependency.IsBound() && dependency.data != nullptr)
            Grow(min, max, Describe(dependency.data));
        return false;
    });
    min->w = max->w = 1.0f;
}

CQAnimTreeResource::CQAnimTreeResource(int32_t packageId, uint32_t hash)
    : CQResource(packageId, hash, kResourceTypeAnimTree)
{
}

int CQAnimTreeResource::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0)
        return 0;
    data = bkFindResource(nameHash, kResourceTypeAnimTree, bkGetLanguage());
    return data != nullptr ? 1 : 0;
}

void CQAnimTreeResource::Unload()
{
    data = nullptr;
    CQResource::Unload();
}

CQResource* CQAnimTreeResource::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr) {
        target = new (std::nothrow) CQAnimTreeResource(0, 0u);
        if (target == nullptr) {
            bkMessage("CQAnimTreeResource::Clone: no memory for the copy\n");
            return nullptr;
        }
    }
    return CQResource::Clone(target);
}
