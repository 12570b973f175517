#pragma once
// Allocation helpers shared by the anim graph's tables, definitions and run-time graphs: every
// array and object they make takes the caller's allocation parameters (null: the default
// category), so a test or an instance can count and bound what a graph holds.

#include "maths/array.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>
#include <new>

namespace anim_graph_alloc {

constexpr char kUnknownFile[] = "Unknown";

inline const AllocParams& ParamsOrDefault(const AllocParams* params)
{
    return params != nullptr ? *params : MemoryCategoryTable[kMemCategoryDefault];
}

// Re-creates an empty array with the parameters.
template <typename T>
void ResetArray(CQArray<T>& array, const AllocParams* params)
{
    array.~CQArray<T>();
    new (&array) CQArray<T>(ParamsOrDefault(params));
}

// Sizes an emptied array to n copies of the value; false when the storage could not be had.
template <typename T>
bool SizeArray(CQArray<T>& array, uint32_t n, const T& value, const AllocParams* params)
{
    ResetArray(array, params);
    array.Resize(n, &value);
    return array.Count() == n;
}

// Empties an array and gives its storage back.
template <typename T>
void FreeArray(CQArray<T>& array)
{
    array.Clear();
    array.Reserve(0);
}

} // namespace anim_graph_alloc
