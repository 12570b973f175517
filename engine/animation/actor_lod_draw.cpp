#include "engine/animation/actor_lod_draw.h"

#include "display/views/object_fade.h"
#include "display/views/views.h"
#include "engine/animation/actor_data.h"

namespace {

struct Published {
    DrawRecord* head = nullptr;
    int listMode = 0;
    int pass = 0;
} g_list;

ActorLevelMeshDraw g_meshDraw = nullptr;

// The level only grows along the list: each record starts from the previous one's.
struct LevelWalk {
    int levels;
    float factor;
    int level = 0;
    float threshold;
    LevelWalk(const ActorData* data) : levels(data->lodCount), factor(data->lodFactor), threshold(data->lodFactor) {}
    int Of(const DrawRecord* record)
    {
        while (level + 1 < levels && threshold > record->size) {
            ++level;
            threshold *= factor;
        }
        return level;
    }
};

template <typename Draw>
int DrawRuns(ActorData* data, Draw&& draw)
{
    DrawRecord* const head = g_list.head;
    const int p = g_list.pass;
    if (data->lodCount <= 1)
        return draw(0);
    if (head == nullptr)
        return 0;
    LevelWalk walk(data);
    int result = 0;
    DrawRecord* runStart = head;
    int runLevel = walk.Of(head);
    DrawRecord* last = head;
    for (DrawRecord* r = head->next[p]; r != nullptr; r = r->next[p]) {
        const int level = walk.Of(r);
        if (level > runLevel) {
            g_list.head = runStart;
            last->next[p] = nullptr;
            result |= draw(runLevel);
            last->next[p] = r;
            runStart = r;
            runLevel = level;
        }
        last = r;
    }
    g_list.head = runStart;
    result |= draw(runLevel);
    g_list.head = head;
    return result;
}

} // namespace

void bPublishDrawRecords(DrawRecord* head, int listMode, int passIndex)
{
    g_list.head = head;
    g_list.listMode = listMode;
    g_list.pass = passIndex & 1;
}

DrawRecord* bPublishedDrawRecords()
{
    return g_list.head;
}

int bDrawRecordListMode()
{
    return g_list.listMode;
}

int bDrawRecordPass()
{
    return g_list.pass;
}

ActorLevelMeshDraw bSetActorLevelMeshDraw(ActorLevelMeshDraw draw)
{
    const ActorLevelMeshDraw previous = g_meshDraw;
    g_meshDraw = draw;
    return previous;
}

int bDrawActorDataLevels(ActorData* data, const void*, const ActorDrawRequest* request)
{
    if (data == nullptr)
        return 0;
    if ((data->flags & kActorDataDrawLevelRuns) != 0)
        return DrawRuns(data, [&](int level) { return bDrawActor(nullptr, data, request, level); });

    DrawRecord* const head = g_list.head;
    const int p = g_list.pass;
    const bool fades = g_list.listMode == kDrawListFades;
    LevelWalk walk(data);
    int result = 0;
    for (DrawRecord* r = head; r != nullptr;) {
        DrawRecord* const next = r->next[p];
        bdSetObjectMatrix(r->objectMatrix);
        if (fades)
            bdSetObjectFade(r->fade[p]);
        const int level = walk.Of(r);
        g_list.head = r;
        r->next[p] = nullptr;
        result |= bDrawActor(nullptr, data, request, level);
        r->next[p] = next;
        r = next;
    }
    g_list.head = head;
    if (fades)
        bdSetObjectFade(1.0f);
    return result;
}

int bDrawActorDataMeshLevels(ActorData* data, const ActorDrawRequest* request)
{
    if (data == nullptr || data->root == nullptr)
        return 0;
    return DrawRuns(data, [&](int level) { return g_meshDraw != nullptr ? g_meshDraw(data, level, 0, request) : 0; });
}
