#include "engine/designer/feature_base.h"

#include "engine/designer/typed_values.h"
#include "engine/registry/data_reader.h"
#include "platform/kernel/memory/memory.h"

void* CQFunctionActionParms::operator new(size_t size, const AllocParams* params) noexcept
{
    return bkAlloc(size, params, kAllocKindObject, kFeatureAlignment, nullptr, 0);
}

void CQFunctionActionParms::operator delete(void* block)
{
    bkFree(block, 1);
}

void CQFunctionActionParms::operator delete(void* block, const AllocParams*)
{
    bkFree(block, 1);
}

void CQFunctionActionParms::ReadDesignerData(CQDataReader* reader)
{
    dataOwner = reader->owner;
    ForEachParam([reader](PropertyRef* ref) { ReadPropertyValue(reader, ref); });
}

void CQFunctionActionParms::ReadDeclaredValues(CQDataReader* reader, int32_t count)
{
    CQDataReader blockEnd = *reader;
    blockEnd.SkipValues(count);
    if (blockEnd.RanOut()) {
        // The data ends inside the block: what there is, then the reader has run out.
        ReadDesignerData(reader);
        return;
    }
    const CQDataReader start = *reader;
    const char* const dataEnd = reader->end;
    dataOwner = reader->owner;
    reader->end = blockEnd.cursor;
    uint32_t whole = 0;
    bool cut = false;
    ForEachParam([&](PropertyRef* ref) {
        if (cut)
            return;
        ReadPropertyValue(reader, ref);
        if (reader->RanOut())
            cut = true;
        else
            ++whole;
    });
    if (cut) {
        // The cut parameter holds part of a value: everything goes back to the defaults and
        // the whole ones are read again from the block's start.
        ForEachParam([](PropertyRef* ref) { FreePropertyValue(ref); });
        ResetParams();
        reader->cursor = start.cursor;
        reader->line = start.line;
        reader->status = start.status;
        reader->flags = start.flags;
        reader->missing = start.missing;
        reader->skippedFeatures = start.skippedFeatures;
        reader->nesting = start.nesting;
        uint32_t left = whole;
        ForEachParam([&](PropertyRef* ref) {
            if (left == 0)
                return;
            --left;
            ReadPropertyValue(reader, ref);
        });
    }
    // Values beyond the parameters, or one of another type that stopped the reading, are
    // passed over with the block.
    reader->cursor = blockEnd.cursor;
    reader->line = blockEnd.line;
    reader->end = dataEnd;
}

int CQFunctionActionParms::Bind(CQMode_World* world, int32_t packageIdA, int32_t packageIdB)
{
    if (NeedsBind() != 0)
        ForEachParam([&](PropertyRef* ref) { AcquirePropertyValue(ref, world, packageIdA, packageIdB); });
    return 0;
}

int CQFunctionActionParms::Unbind()
{
    if (NeedsBind() != 0)
        ForEachParam([](PropertyRef* ref) { ReleasePropertyValue(ref); });
    return 0;
}

int CQFunctionActionParms::ReleaseResources()
{
    OnRelease();
    if (NeedsRelease() != 0)
        ForEachParam([](PropertyRef* ref) { FreePropertyValue(ref); });
    return 0;
}

int CQFunctionActionParms::Activate(CQMode_World* world, CQWorldNode* node)
{
    if (NeedsActivate() != 0)
        ForEachParam([&](PropertyRef* ref) { ResolvePropertyValue(ref, world, node, 0); });
    return OnActivate(world, node);
}

void CQFunctionActionParms::CloneInto(CQFunctionActionParms* target, CQSector* sector, CQWorldNode* node,
                                      const AllocParams* params)
{
    target->dataOwner = dataOwner;
    target->layoutId = layoutId;
    ForEachParam([&](PropertyRef* ref) {
        PropertyRef destination = PropertyRef::Init();
        // The target's old values are sound (zero or defaults): what they own goes first.
        if (target->FindProperty(ref->nameHash, &destination) != 0)
            CopyPropertyValue(ref, &destination, 0, 0, sector, node, 1, params);
    });
}

CQActionListEntry::CQActionListEntry() : previous(this), next(this) {}

CQActionListEntry::~CQActionListEntry()
{
    previous->next = next;
    next->previous = previous;
    previous = next = this;
}

CQActionListEntry* CQActionListEntry::CreateBare(const AllocParams* params)
{
    return new (params) CQActionListEntry();
}

void CQActionListEntry::LinkBefore(CQActionListEntry* entry)
{
    entry->previous = previous;
    entry->next = this;
    previous->next = entry;
    previous = entry;
}
