#include "engine/core/ref_counted.h"

#include "platform/kernel/base/name_hash.h"

#include <cassert>

void CQRefCounted::Destroy()
{
    delete this;
}

int32_t CQRefCounted::Release()
{
    assert(refCount_ > 0 && "released more often than referenced");
    const int32_t count = --refCount_;
    if (count == 0)
        Destroy();
    return count;
}

CQNamedRefCounted::CQNamedRefCounted(const char* name) : nameHash_(HashName(name != nullptr ? name : "")) {}
