#include "engine/core/app_globals.h"

#include "maths/array.h"
#include "platform/kernel/log/messages.h"

#include <cstdlib>
#include <cstring>

CQAppGlobals::~CQAppGlobals()
{
    std::free(pairs_);
}

int CQAppGlobals::Grow(uint32_t capacity)
{
    Pair* grown = static_cast<Pair*>(std::malloc(size_t(capacity) * sizeof(Pair)));
    if (grown == nullptr) {
        bkMessage("CQAppGlobals::Reserve: no memory for %u entries\n", capacity);
        return 0;
    }
    if (count_ != 0)
        std::memcpy(grown, pairs_, size_t(count_) * sizeof(Pair));
    std::free(pairs_);
    pairs_ = grown;
    capacity_ = capacity;
    return 1;
}

int CQAppGlobals::Reserve(uint32_t n)
{
    if (n == 0)
        return Grow(ArrayGrownCapacity(capacity_));
    if (n <= capacity_)
        return 1;
    return Grow(n);
}

CQAppGlobals::Pair* CQAppGlobals::Find(Key key)
{
    for (uint32_t i = 0; i < count_; ++i) {
        if (pairs_[i].key == key)
            return &pairs_[i];
    }
    return nullptr;
}

int CQAppGlobals::Set(Key key, void* object)
{
    if (Pair* pair = Find(key)) {
        pair->object = object;
        return 1;
    }
    if (count_ == capacity_ && Grow(ArrayGrownCapacity(capacity_)) == 0)
        return 0;
    pairs_[count_++] = Pair{key, object};
    return 1;
}
