#include "display/device/queries.h"

#include "display/device/device_seam.h"
#include "display/device/display_record.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>

namespace {

// The sentinel of the circular list; queries are linked before it, at the end.
bdQuery g_list = {0, 0, &g_list, &g_list, 0, nullptr, 0};

IDirect3DQuery9* MakeDeviceQuery()
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return nullptr;
    IDirect3DQuery9* made = nullptr;
    if (bdGetDeviceSeam().createQuery(device, D3DQUERYTYPE_OCCLUSION, &made) != D3D_OK)
        return nullptr;
    return made;
}

void ReleaseDeviceQuery(bdQuery* query)
{
    if (query->query != nullptr) {
        query->query->Release();
        query->query = nullptr;
    }
    // An end issued on the dropped query can never be read back.
    query->flags &= ~kQueryEnded;
}

void Unlink(bdQuery* query)
{
    query->previous->next = query->next;
    query->next->previous = query->previous;
    ReleaseDeviceQuery(query);
    bkFree(query, 1);
}

} // namespace

bdQuery* bdCreateQuery(uint32_t kind, uint32_t)
{
    if (kind != kQueryOcclusion) {
        bkMessage("bdCreateQuery: unknown query kind %u\n", kind);
        return nullptr;
    }
    auto* query = static_cast<bdQuery*>(
        bkAlloc(sizeof(bdQuery), nullptr, kAllocKindRaw, alignof(bdQuery), __FILE__, __LINE__));
    if (query == nullptr) {
        bkMessage("bdCreateQuery: out of memory\n");
        return nullptr;
    }
    std::memset(query, 0, sizeof *query);
    query->kind = kind;
    query->frame = bkGetFrameCounter();
    query->query = MakeDeviceQuery();
    if (query->query == nullptr) {
        bkMessage("bdCreateQuery: the device made no occlusion query\n");
        bkFree(query, 1);
        return nullptr;
    }
    query->next = &g_list;
    query->previous = g_list.previous;
    g_list.previous->next = query;
    g_list.previous = query;
    return query;
}

void bdDeleteQuery(bdQuery* query)
{
    if (query != nullptr) {
        Unlink(query);
        return;
    }
    while (g_list.next != &g_list)
        Unlink(g_list.next);
}

int bdQueryIssueBegin(bdQuery* query)
{
    if (query == nullptr || query->query == nullptr)
        return 0;
    return int(bdGetDeviceSeam().queryIssue(query->query, D3DISSUE_BEGIN));
}

uint32_t bdQueryIssueEnd(bdQuery* query)
{
    if (query == nullptr || query->query == nullptr)
        return 0;
    bdGetDeviceSeam().queryIssue(query->query, D3DISSUE_END);
    query->flags |= kQueryEnded;
    query->frame = bkGetFrameCounter();
    return query->frame;
}

int bdQueryGetResult(bdQuery* query)
{
    if (query == nullptr || query->query == nullptr || (query->flags & kQueryEnded) == 0)
        return 0;
    // Read into a scratch word: a lost device may write nothing or anything, and the last good
    // result must stay.
    DWORD samples = 0;
    if (bdGetDeviceSeam().queryGetData(query->query, &samples, sizeof samples, 0) != S_OK)
        return 0;
    query->result = uint32_t(samples);
    return 1;
}

void bdReleaseQueries()
{
    for (bdQuery* q = g_list.next; q != &g_list; q = q->next)
        ReleaseDeviceQuery(q);
}

void bdRecreateQueries()
{
    const uint32_t frame = bkGetFrameCounter();
    for (bdQuery* q = g_list.next; q != &g_list; q = q->next) {
        ReleaseDeviceQuery(q);
        q->frame = frame;
        q->query = MakeDeviceQuery();
    }
}
