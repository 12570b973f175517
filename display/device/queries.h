#pragma once
// Occlusion queries: issued around a draw by rendering code and read back frames later. The
// display keeps every query in one list, so that a device reset can drop their device parts
// and make them again; a query must be issued again after a reset before it answers.

#include <d3d9.h>

#include <cstdint>

constexpr uint32_t kQueryOcclusion = 0;  // the only kind
constexpr uint32_t kQueryEnded = 0x1;    // an end was issued on the current device query

struct bdQuery {
    uint32_t kind;
    uint32_t result;  // samples that passed, as last read
    bdQuery* next;
    bdQuery* previous;
    uint32_t flags;
    IDirect3DQuery9* query;  // none while the device is lost
    uint32_t frame;          // frame counter at creation, re-creation or the last end
};

// None for a kind other than kQueryOcclusion, when allocation fails or when the device has no
// such query.
bdQuery* bdCreateQuery(uint32_t kind, uint32_t unused);
// None deletes every query (display shutdown).
void bdDeleteQuery(bdQuery* query);
// The device's answer; 0 without a device query.
int bdQueryIssueBegin(bdQuery* query);
// The frame counter stored with the end; 0 without a device query.
uint32_t bdQueryIssueEnd(bdQuery* query);
// 1 with the sample count stored in the query's result; 0 before an end was issued, while
// the data is not ready and on any device error, the stored result then left as it was.
int bdQueryGetResult(bdQuery* query);
void bdReleaseQueries();
void bdRecreateQueries();
