#include "engine/animation/keyframes.h"

#include "engine/animation/actor_data.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "platform/kernel/base/byte_order.h"

namespace {

constexpr size_t kComponentBytes = 2;  // each key component is a u16

uint16_t TimeAt(const uint8_t* times, int stride, int i)
{
    return bkReadU16(times, size_t(i) * size_t(stride));
}

// Clamps the time into the track so that every search below stays inside the keys.
KeyTime Clamp(KeyTime time, const uint8_t* times, int stride, int count)
{
    const KeyTime first = KeyTimeOfFrame(TimeAt(times, stride, 0));
    const KeyTime last = KeyTimeOfFrame(TimeAt(times, stride, count - 1));
    return time < first ? first : time > last ? last : time;
}

int BinarySearch(const uint8_t* times, int stride, int lo, int hi, int frame)
{
    for (;;) {
        const int mid = (lo + hi) / 2;
        const int at = TimeAt(times, stride, mid);
        if (at == frame)
            return mid;
        if (frame < at) {
            hi = mid - 1;
            if (hi < lo)
                return mid - 1;
        } else {
            lo = mid + 1;
            if (hi < lo)
                return mid;
        }
    }
}

// Keys on consecutive whole frames put the answer between these bounds at once.
[[gnu::always_inline]] inline int BoundedSearch(const uint8_t* times, int count, int frame)
{
    int hi = frame - TimeAt(times, 2, 0);
    if (hi > count - 1)
        hi = count - 1;
    const int atHi = TimeAt(times, 2, hi);
    // The bounds meet on the key just read: the search would only read it again.
    if (atHi == frame)
        return hi;
    int lo = hi - (atHi - frame);
    if (lo < 0)
        lo = 0;
    return BinarySearch(times, 2, lo, hi, frame);
}

enum class Search { Binary, Bounded };

// Inlined into each sampler, so that its stride and search are constants there: a sample of
// keys on consecutive frames is a probe or two, and a call with seven arguments cost as much.
[[gnu::always_inline]] inline int FindKey(const uint8_t* times, int stride, int count, KeyTime time, Search search,
                                          bool twoKeyRule, bool stepped)
{
    const int frame = time >> kKeyTimeShift;
    int k;
    if (twoKeyRule && count == 2)
        k = TimeAt(times, stride, 1) == frame ? 1 : 0;
    else if (count == 1)
        k = 0;
    else if (search == Search::Bounded)
        k = BoundedSearch(times, count, frame);
    else
        k = BinarySearch(times, stride, 0, count - 1, frame);
    if (stepped && TimeAt(times, stride, k) == frame && k < count - 1 &&
        TimeAt(times, stride, k + 1) == TimeAt(times, stride, k))
        ++k;
    return k;
}

// The segment's fraction; false on an exact key hit (or a segment of no length).
[[gnu::always_inline]] inline bool Fraction(const uint8_t* times, int stride, int count, int k, KeyTime time, float* u)
{
    const KeyTime t0 = KeyTimeOfFrame(TimeAt(times, stride, k));
    if (time == t0 || k >= count - 1)
        return false;
    const KeyTime t1 = KeyTimeOfFrame(TimeAt(times, stride, k + 1));
    if (t1 <= t0)
        return false;
    *u = float(time - t0) / float(t1 - t0);
    return true;
}

bool SplineSegment(int cubic, int k, int count)
{
    return cubic != 0 && k >= 1 && k <= count - 3;
}

float Decode(uint16_t value, float scale, float offset)
{
    return float(value) * scale + offset;
}

// A track's per-component scale and offset, read from its header once per sample rather
// than once per decoded key.
template <int N>
struct Dequant {
    float scale[N];
    float offset[N];
    // Unrolled, each field sits at a constant offset and is read as one word, not byte by byte.
    Dequant(const uint8_t* header, int scaleAt, int offsetAt)
    {
#pragma GCC unroll 4
        for (int c = 0; c < N; ++c) {
            scale[c] = bkReadF32(header, size_t(scaleAt + 4 * c));
            offset[c] = bkReadF32(header, size_t(offsetAt + 4 * c));
        }
    }
    void Key(float out[N], const uint8_t* values, int k) const
    {
#pragma GCC unroll 4
        for (int c = 0; c < N; ++c)
            out[c] = Decode(bkReadU16(values, (size_t(k) * N + size_t(c)) * kComponentBytes), scale[c], offset[c]);
    }
};

void SampleFloat(float* out, const uint8_t* header, int count, const uint8_t* keys, KeyTime time, int cubic,
                 bool stepped)
{
    const float offset = bkReadF32(header, 0);
    const float scale = bkReadF32(header, 4);
    auto value = [&](int i) { return Decode(bkReadU16(keys, size_t(i) * 4 + 2), scale, offset); };
    time = Clamp(time, keys, 4, count);
    const int k = FindKey(keys, 4, count, time, Search::Binary, false, stepped);
    float u;
    if (!Fraction(keys, 4, count, k, time, &u)) {
        *out = value(k);
        return;
    }
    if (SplineSegment(cubic, k, count))
        bCatmullRom(out, u, value(k - 1), value(k), value(k + 1), value(k + 2));
    else
        *out = value(k) + (value(k + 1) - value(k)) * u;
}

// Inlined into its plain and stepped forms, each of which then keeps only its own search.
[[gnu::always_inline]] inline void SampleVector(Vector3* out, const uint8_t* header, int count, const uint8_t* values,
                                                const uint8_t* times, KeyTime time, int cubic, bool stepped)
{
    if ((bkReadU16(header, kVectorHeaderFlags) & kTrackConstant) != 0) {
        *out = {bkReadF32(header, 0), bkReadF32(header, 4), bkReadF32(header, 8), 1.0f};
        return;
    }
    time = Clamp(time, times, 2, count);
    const int k = FindKey(times, 2, count, time, stepped ? Search::Binary : Search::Bounded, true, stepped);
    const Dequant<3> dequant(header, kVectorHeaderScale, kVectorHeaderOffset);
    float a[3];
    dequant.Key(a, values, k);
    float u;
    if (!Fraction(times, 2, count, k, time, &u)) {
        *out = {a[0], a[1], a[2], 1.0f};
        return;
    }
    float b[3];
    dequant.Key(b, values, k + 1);
    float r[3];
    if (!stepped && SplineSegment(cubic, k, count)) {
        float p0[3];
        float p3[3];
        dequant.Key(p0, values, k - 1);
        dequant.Key(p3, values, k + 2);
        for (int c = 0; c < 3; ++c)
            bCatmullRom(&r[c], u, p0[c], a[c], b[c], p3[c]);
    } else {
        for (int c = 0; c < 3; ++c)
            r[c] = a[c] + (b[c] - a[c]) * u;
    }
    *out = {r[0], r[1], r[2], 1.0f};
}

// Inlined into its plain and stepped forms, as the vector sampler.
[[gnu::always_inline]] inline void SampleOrient(Quaternion* out, const uint8_t* header, int count,
                                                const uint8_t* values, const uint8_t* times, KeyTime time,
                                                const Quaternion& offset, int cubic, bool stepped)
{
    if ((bkReadU16(header, kQuatHeaderFlags) & kTrackConstant) != 0) {
        *out = {bkReadF32(header, 0), bkReadF32(header, 4), bkReadF32(header, 8), bkReadF32(header, 12)};
        return;
    }
    time = Clamp(time, times, 2, count);
    const int k = FindKey(times, 2, count, time, stepped ? Search::Binary : Search::Bounded, true, stepped);
    const Dequant<4> dequant(header, kQuatHeaderScale, kQuatHeaderOffset);
    float a[4];
    dequant.Key(a, values, k);
    Quaternion q = {a[0], a[1], a[2], a[3]};
    float u;
    if (Fraction(times, 2, count, k, time, &u)) {
        float b[4];
        dequant.Key(b, values, k + 1);
        if (SplineSegment(cubic, k, count)) {
            float p0[4];
            float p3[4];
            dequant.Key(p0, values, k - 1);
            dequant.Key(p3, values, k + 2);
            float r[4];
            for (int c = 0; c < 4; ++c)
                bCatmullRom(&r[c], u, p0[c], a[c], b[c], p3[c]);
            q = {r[0], r[1], r[2], r[3]};
        } else {
            bQuatSlerp(&q, q, Quaternion{b[0], b[1], b[2], b[3]}, u);
        }
    }
    if (cubic != 0)
        bCubicOrientToQuat(&q);
    bQuatMultiply(out, q, offset);
}

void SampleMorph(float* weights, uint8_t* ids, const uint8_t* track, const uint8_t* keys, KeyTime time, int cubic,
                 bool stepped)
{
    const int count = bkReadU16(track, kMorphKeyCount);
    for (int i = 0; i < 6; ++i) {
        weights[i] = 0.0f;
        ids[i] = 0;
    }
    if (count == 0 || keys == nullptr)
        return;
    auto weight = [&](int key, int slot) {
        return Decode(bkReadU16(keys, size_t(key) * kMorphKeySize + 2 + 2 * slot),
                      bkReadF32(track, kMorphScales + 4 * slot), bkReadF32(track, kMorphOffsets + 4 * slot));
    };
    auto id = [&](int key, int slot) { return keys[size_t(key) * kMorphKeySize + 8 + slot]; };
    time = Clamp(time, keys, kMorphKeySize, count);
    const int k = FindKey(keys, kMorphKeySize, count, time, Search::Binary, false, stepped);
    float u;
    if (!Fraction(keys, kMorphKeySize, count, k, time, &u)) {
        for (int slot = 0; slot < 3; ++slot) {
            weights[slot] = weight(k, slot);
            ids[slot] = id(k, slot);
        }
        return;
    }
    float a[6] = {};
    float b[6] = {};
    bool broken = false;
    for (int slot = 0; slot < 3; ++slot) {
        ids[slot] = id(k, slot);
        a[slot] = weight(k, slot);
        if (ids[slot] == 0)
            continue;
        int found = -1;
        for (int j = 0; j < 3 && found < 0; ++j)
            if (id(k + 1, j) == ids[slot])
                found = j;
        if (found >= 0)
            b[slot] = weight(k + 1, found);
        else
            broken = true;
    }
    int next = 0;
    for (int slot = 0; slot < 3; ++slot)
        if (ids[slot] != 0)
            next = slot + 1;
    for (int j = 0; j < 3 && next < 6; ++j) {
        const uint8_t other = id(k + 1, j);
        if (other == 0 || other == ids[0] || other == ids[1] || other == ids[2])
            continue;
        ids[next] = other;
        b[next] = weight(k + 1, j);
        ++next;
    }
    int first = 0;
    if (cubic != 0 && !broken && SplineSegment(cubic, k, count)) {
        for (int slot = 0; slot < 3; ++slot)
            bCatmullRom(&weights[slot], u, weight(k - 1, slot), weight(k, slot), weight(k + 1, slot),
                        weight(k + 2, slot));
        first = 3;
    }
    for (int i = first; i < 6; ++i)
        weights[i] = a[i] + (b[i] - a[i]) * u;
}

Quaternion ChannelOffset(const uint8_t* channel)
{
    return {bkReadF32(channel, kChannelOrientOffset), bkReadF32(channel, kChannelOrientOffset + 4),
            bkReadF32(channel, kChannelOrientOffset + 8), bkReadF32(channel, kChannelOrientOffset + 12)};
}

// holdLoneKey: a channel of one key gives that key wherever the time is.
int SampleVectorChannel(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime time,
                        size_t countField, size_t blockField, size_t headerField, bool holdLoneKey = false)
{
    const uint8_t* channel = bNodeChannel(anim, node);
    if (channel == nullptr)
        return 0;
    const int count = bkReadU16(channel, countField);
    if (count == 0)
        return 0;
    const uint8_t* block = anim->data->bytes + bkReadU32(channel, blockField);
    const uint8_t* header = node->bytes + headerField;
    if (holdLoneKey && count == 1)
        time = KeyTimeOfFrame(bkReadU16(block, 0));
    const int cubic = channel[kChannelCubic];
    if ((anim->flags & kAnimStepped) != 0)
        bSampleVectorKeysStepped(out, header, count, block + 2 * count, block, time, cubic);
    else
        bSampleVectorKeys(out, header, count, block + 2 * count, block, time, cubic);
    return 1;
}

} // namespace

void bSampleFloatKeys(float* out, const uint8_t* header, int count, const uint8_t* keys, KeyTime time, int cubic)
{
    SampleFloat(out, header, count, keys, time, cubic, false);
}

void bSampleFloatKeysStepped(float* out, const uint8_t* header, int count, const uint8_t* keys, KeyTime time,
                             int cubic)
{
    SampleFloat(out, header, count, keys, time, cubic, true);
}

void bSampleVectorKeys(Vector3* out, const uint8_t* header, int count, const uint8_t* values, const uint8_t* times,
                       KeyTime time, int cubic)
{
    SampleVector(out, header, count, values, times, time, cubic, false);
}

void bSampleVectorKeysStepped(Vector3* out, const uint8_t* header, int count, const uint8_t* values,
                              const uint8_t* times, KeyTime time, int cubic)
{
    SampleVector(out, header, count, values, times, time, cubic, true);
}

void bSampleOrientKeys(Quaternion* out, const uint8_t* header, int count, const uint8_t* values,
                       const uint8_t* times, KeyTime time, const Quaternion& offset, int cubic)
{
    SampleOrient(out, header, count, values, times, time, offset, cubic, false);
}

void bSampleOrientKeysStepped(Quaternion* out, const uint8_t* header, int count, const uint8_t* values,
                              const uint8_t* times, KeyTime time, const Quaternion& offset, int cubic)
{
    SampleOrient(out, header, count, values, times, time, offset, cubic, true);
}

void bSampleMorphKeys(float* weights, uint8_t* ids, const uint8_t* track, const uint8_t* keys, KeyTime time,
                      int cubic)
{
    SampleMorph(weights, ids, track, keys, time, cubic, false);
}

void bSampleMorphKeysStepped(float* weights, uint8_t* ids, const uint8_t* track, const uint8_t* keys, KeyTime time,
                             int cubic)
{
    SampleMorph(weights, ids, track, keys, time, cubic, true);
}

void bCubicOrientToQuat(Quaternion* q)
{
    const float x = q->x;
    const float y = q->y;
    const float z = q->z;
    const float w = q->w;
    const float length = x * x + y * y + z * z + w * w;
    if (length < kZeroLengthThreshold) {
        *q = kQuatIdentity;
        return;
    }
    const float inverse = 1.0f / length;
    *q = {2.0f * x * w * inverse, 2.0f * y * w * inverse, 2.0f * z * w * inverse,
          (x * x + y * y + z * z - w * w) * inverse};
}

const uint8_t* bNodeChannel(const ActorAnim* anim, const ActorDataNode* node)
{
    if (anim == nullptr || node == nullptr || node->index >= anim->channelCount)
        return nullptr;
    return anim->channels[node->index];
}

int bSampleNodePosition(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime time)
{
    return SampleVectorChannel(out, anim, node, time, kChannelPositionCount, kChannelPositionKeys,
                               kNodePositionHeader);
}

int bSampleNodeScale(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime time)
{
    return SampleVectorChannel(out, anim, node, time, kChannelScaleCount, kChannelScaleKeys, kNodeScaleHeader);
}

int bSampleNodeOrientation(Quaternion* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime time)
{
    const uint8_t* channel = bNodeChannel(anim, node);
    if (channel == nullptr)
        return 0;
    const int count = bkReadU16(channel, kChannelOrientCount);
    if (count == 0)
        return 0;
    const uint8_t* block = anim->data->bytes + bkReadU32(channel, kChannelOrientKeys);
    const uint8_t* header = node->bytes + kNodeOrientHeader;
    const Quaternion offset = ChannelOffset(channel);
    const int cubic = channel[kChannelCubic];
    if ((anim->flags & kAnimStepped) != 0)
        bSampleOrientKeysStepped(out, header, count, block + 2 * count, block, time, offset, cubic);
    else
        bSampleOrientKeys(out, header, count, block + 2 * count, block, time, offset, cubic);
    return 1;
}

int bSampleTrackPosition(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime time)
{
    if (node == nullptr)
        return 0;
    const uint8_t* header = node->bytes + kNodePositionHeader;
    // A constant track keeps its value in the header: no keys are needed to read it.
    if ((bkReadU16(header, kVectorHeaderFlags) & kTrackConstant) != 0) {
        out->x = bkReadF32(header, 0);
        out->y = bkReadF32(header, 4);
        out->z = bkReadF32(header, 8);
        return 1;
    }
    return SampleVectorChannel(out, anim, node, time, kChannelPositionCount, kChannelPositionKeys,
                               kNodePositionHeader, true);
}
