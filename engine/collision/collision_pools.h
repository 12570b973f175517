#pragma once
// The collision node pools as the platform layer creates and destroys them. Until the
// collision code exists these do nothing.

struct AllocParams;

void collCreateNodePools(int pageCount, int entriesPerPage, int preallocatedPages, int deleteWhenEmpty,
                         const AllocParams* params);
void collDestroyNodePools();
