#include "engine/online/replication/net_replica.h"

#include <cmath>
#include <cstring>

#include "maths/euler.h"
#include "maths/maths_types.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr float kAngleStep = kTwoPi / 256.0f;
constexpr int kMaskByte = 1;
constexpr int kIdByte = 1;
constexpr float kDefaultExtent = 32684.0f;
constexpr float kSecondSlotExtent = 10000.0f;

uint32_t ReadBig32(const uint8_t* in)
{
    return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
}

void WriteBig32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool Quantised(int type)
{
    return type >= kNetReplicaQuantised1 && type <= kNetReplicaQuantised4;
}

bool Masked(int type)
{
    return type == kNetReplicaFloat4 || type == kNetReplicaQuaternion || type == kNetReplicaQuaternionSteps ||
           Quantised(type);
}

// Components a masked type can carry.
int Components(const NetReplicaVar& var)
{
    if (var.type == kNetReplicaQuaternion || var.type == kNetReplicaQuaternionSteps)
        return 3;
    if (Quantised(var.type) && (var.flags & kNetVarNoFourth) != 0)
        return 3;
    return 4;
}

// Bytes per set component.
int ComponentBytes(int type)
{
    if (type == kNetReplicaQuaternionSteps)
        return 1;
    return Quantised(type) ? 2 : 4;
}

const NetReplicaRange& RangeOf(const NetReplicaRange ranges[kNetRangeSlots], int type)
{
    return ranges[type - kNetReplicaQuantised1];
}

// The value's components as the change test compares them: floats, or a quaternion's angles.
void CurrentComponents(const NetReplicaVar& var, float out[4])
{
    if (var.type == kNetReplicaQuaternion || var.type == kNetReplicaQuaternionSteps) {
        Quaternion q;
        std::memcpy(&q, var.data, sizeof q);
        out[3] = 0.0f;
        bQuatToEulerZYX(q, &out[0], &out[1], &out[2]);
        return;
    }
    std::memcpy(out, var.data, sizeof(float) * 4);
}

uint16_t QuantiseComponent(float value, float minimum, float step, float maximum)
{
    // Outside the range a value is kept at its end, not wrapped.
    if (value >= maximum && step > 0.0f)
        return uint16_t(kNetQuantisedSteps);
    const float steps = step > 0.0f ? (value - minimum) / step : 0.0f;
    if (!(steps > 0.0f))
        return 0;
    if (steps >= float(kNetQuantisedSteps))
        return uint16_t(kNetQuantisedSteps);
    return uint16_t(steps);
}

int32_t IntegerValue(const NetReplicaVar& var)
{
    switch (var.type) {
    case kNetReplicaU8: {
        uint8_t v;
        std::memcpy(&v, var.data, 1);
        return v;
    }
    case kNetReplicaI16:
    case kNetReplicaI16Alias: {
        int16_t v;
        std::memcpy(&v, var.data, 2);
        return v;
    }
    default: {
        int32_t v;
        std::memcpy(&v, var.data, 4);
        return v;
    }
    }
}

// Equality of a value with its snapshot; the common widths as whole words, since every pass
// looks at every variable.
bool SameBytes(const void* a, const void* b, int n)
{
    if (n == 16) {
        uint64_t x[2];
        uint64_t y[2];
        std::memcpy(x, a, 16);
        std::memcpy(y, b, 16);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    if (n == 4) {
        uint32_t x;
        uint32_t y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y;
    }
    return std::memcmp(a, b, size_t(n)) == 0;
}

uint32_t TextHash(const NetReplicaVar& var)
{
    // Hash at most the buffer, whose last byte is always taken as its end.
    const int limit = var.length > 0 ? var.length - 1 : 0;
    return HashNameExact(static_cast<const char*>(var.data), 0, size_t(limit));
}

} // namespace

uint8_t NetReplicaEncodeAngle(float angle)
{
    const float steps = (angle + kPi) / kAngleStep;
    return uint8_t(int32_t(steps) & 0xFF);
}

float NetReplicaDecodeAngle(uint8_t step)
{
    return float(step) * kAngleStep - kPi;
}

void NetReplicaDefaultRanges(NetReplicaRange ranges[kNetRangeSlots])
{
    for (int slot = 1; slot <= kNetRangeSlots; ++slot) {
        const float extent = slot == 2 ? kSecondSlotExtent : kDefaultExtent;
        const float minimum[4] = {-extent, -extent, -extent, 0.0f};
        const float maximum[4] = {extent, extent, extent, 1.0f};
        NetReplicaSetRange(ranges, slot, minimum, maximum);
    }
}

void NetReplicaSetRange(NetReplicaRange ranges[kNetRangeSlots], int slot, const float minimum[4],
                        const float maximum[4])
{
    if (slot < 1 || slot > kNetRangeSlots)
        return;
    NetReplicaRange& range = ranges[slot - 1];
    for (int i = 0; i < 4; ++i) {
        range.minimum[i] = minimum[i];
        range.maximum[i] = maximum[i];
        range.step[i] = (maximum[i] - minimum[i]) / float(kNetQuantisedSteps);
    }
}

NetReplicaObject::NetReplicaObject(uintptr_t a, uintptr_t b, uint8_t ownerIndex, uint8_t objectFlags, uint8_t id)
    : userA(a), userB(b), owner(ownerIndex), objectId(id), flags(objectFlags)
{
}

NetReplicaObject::~NetReplicaObject()
{
    while (variables != nullptr) {
        NetReplicaVar* next = variables->next;
        delete variables;
        variables = next;
    }
}

int NetReplicaByteLength(int type, int length)
{
    switch (type) {
    case kNetReplicaU8:
        return 1;
    case kNetReplicaI16:
    case kNetReplicaI16Alias:
        return 2;
    case kNetReplicaI32:
    case kNetReplicaI32Alias:
    case kNetReplicaFloat:
    case kNetReplicaBits:
        return 4;
    case kNetReplicaString:
    case kNetReplicaBlock:
        // The whole buffer, so that a change past the first byte is seen.
        return length > 0 ? length : 1;
    default:
        return 16;
    }
}

uint32_t NetReplicaChecksum(const NetReplicaVar& var)
{
    if (var.data == nullptr)
        return 0;
    return bkCrc32(var.data, size_t(NetReplicaByteLength(var.type, var.length)));
}

NetReplicaVar* NetReplicaRegister(NetReplicaObject* object, void* data, int channel, int type, int flags,
                                  uint8_t ownIndex)
{
    if (object == nullptr || type < 0 || type > kNetReplicaLastType || type == kNetReplicaI16Alias ||
        type == kNetReplicaI32Alias || object->nextVariableId > kNetReplicaMostVariables)
        return nullptr;
    if ((object->flags & kNetObjectPerPeer) != 0 && object->owner == kNetReplicaNobody)
        object->owner = ownIndex;
    NetReplicaVar* var = new NetReplicaVar();
    var->data = data;
    var->type = type;
    var->id = object->nextVariableId++;
    var->channel = uint8_t(channel);
    var->flags = uint8_t(flags);
    if ((flags & kNetVarNoInitialSend) == 0)
        var->flags |= kNetVarDirty;
    var->byteLength = uint8_t(NetReplicaByteLength(type, 0));
    var->currentChecksum = NetReplicaChecksum(*var);
    object->registeredMask |= 1u << (var->id - 1);
    object->byId[var->id - 1] = var;
    if (channel >= 1 && channel <= kNetReplicaChannelCount) {
        object->channelMask[channel - 1] |= 1u << (var->id - 1);
        object->attention[channel - 1] |= 1u << (var->id - 1);
    }
    object->totalSize += int32_t(sizeof(NetReplicaVar));
    NetReplicaVar** tail = &object->variables;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = var;
    return var;
}

NetReplicaObject* NetReplicaCopyObject(const NetReplicaObject& master, int pass)
{
    NetReplicaObject* copy =
        new NetReplicaObject(master.userA, master.userB, master.owner, master.flags, master.objectId);
    copy->nextVariableId = master.nextVariableId;
    copy->registeredMask = master.registeredMask;
    copy->totalSize = master.totalSize;
    NetReplicaVar** tail = &copy->variables;
    for (const NetReplicaVar* m = master.variables; m != nullptr; m = m->next) {
        NetReplicaVar* v = new NetReplicaVar(*m);
        v->next = nullptr;
        v->groupNext = nullptr;
        v->groupLeader = nullptr;
        v->lastSentPass = pass;
        v->lastCheckedPass = 0;
        if ((m->flags & kNetVarNoInitialSend) == 0)
            v->flags |= kNetVarDirty;
        else
            v->lastSentChecksum = m->currentChecksum;
        v->master = const_cast<NetReplicaVar*>(m);
        *tail = v;
        tail = &v->next;
    }
    NetReplicaMarkAll(copy);
    return copy;
}

void NetReplicaMarkAll(NetReplicaObject* object)
{
    for (int k = 0; k < kNetReplicaChannelCount; ++k)
        object->channelMask[k] = 0;
    for (NetReplicaVar*& v : object->byId)
        v = nullptr;
    for (NetReplicaVar* v = object->variables; v != nullptr; v = v->next) {
        if (v->id < 1 || v->id > kNetReplicaMostVariables)
            continue;
        object->byId[v->id - 1] = v;
        if (v->channel >= 1 && v->channel <= kNetReplicaChannelCount)
            object->channelMask[v->channel - 1] |= 1u << (v->id - 1);
    }
    for (int k = 0; k < kNetReplicaChannelCount; ++k)
        object->attention[k] = object->channelMask[k];
}

bool NetReplicaLook(NetReplicaVar* var)
{
    if (var->data == nullptr)
        return false;
    const int n = NetReplicaByteLength(var->type, var->length);
    if (n <= kNetReplicaSnapshotBytes) {
        if (n == var->snapshotLength && SameBytes(var->snapshot, var->data, n))
            return false;
        std::memcpy(var->snapshot, var->data, size_t(n));
        var->snapshotLength = n;
        var->currentChecksum = bkCrc32(var->data, size_t(n));
        return true;
    }
    const uint32_t checksum = bkCrc32(var->data, size_t(n));
    uint32_t seen;
    std::memcpy(&seen, var->snapshot, sizeof seen);
    if (n == var->snapshotLength && checksum == seen)
        return false;
    std::memcpy(var->snapshot, &checksum, sizeof checksum);
    var->snapshotLength = n;
    var->currentChecksum = checksum;
    return true;
}

NetReplicaVar* NetReplicaFindVar(NetReplicaObject* object, int id)
{
    if (object != nullptr && id >= 1 && id <= kNetReplicaMostVariables && object->byId[id - 1] != nullptr &&
        object->byId[id - 1]->id == id)
        return object->byId[id - 1];
    for (NetReplicaVar* v = object != nullptr ? object->variables : nullptr; v != nullptr; v = v->next)
        if (v->id == id)
            return v;
    return nullptr;
}

bool NetReplicaChanged(NetReplicaVar* var, int pass, const NetReplicaRange ranges[kNetRangeSlots])
{
    if (var->lastSentPass == pass || var->lastCheckedPass == pass)
        return NetReplicaChangedWith(var, pass, ranges, 0);
    return NetReplicaChangedWith(var, pass, ranges, NetReplicaChecksum(*var));
}

bool NetReplicaChangedWith(NetReplicaVar* var, int pass, const NetReplicaRange ranges[kNetRangeSlots],
                           uint32_t checksum)
{
    if (var->lastSentPass == pass)
        return false;
    if (var->lastCheckedPass == pass)
        return var->lastAnswer;
    var->lastCheckedPass = pass;
    var->byteLength = uint8_t(NetReplicaByteLength(var->type, var->length));
    var->currentChecksum = checksum;
    var->lastAnswer = false;
    if ((var->flags & (kNetVarDirty | kNetVarAlwaysDirty)) != 0) {
        var->componentMask = kNetComponentsAll;
        var->lastAnswer = true;
        return true;
    }
    if (var->currentChecksum == var->lastSentChecksum)
        return false;
    bool changed = false;
    switch (var->type) {
    case kNetReplicaU8:
    case kNetReplicaI16:
    case kNetReplicaI16Alias:
    case kNetReplicaI32:
    case kNetReplicaI32Alias: {
        const int64_t difference = int64_t(var->lastInteger) - int64_t(IntegerValue(*var));
        changed = (difference < 0 ? -difference : difference) > int64_t(var->integerThreshold);
        break;
    }
    case kNetReplicaFloat: {
        float value;
        std::memcpy(&value, var->data, sizeof value);
        changed = std::fabs(var->lastFloat[0] - value) > var->floatThreshold;
        break;
    }
    case kNetReplicaString:
        changed = TextHash(*var) != uint32_t(var->lastInteger);
        break;
    case kNetReplicaBlock:
        changed = var->currentChecksum != uint32_t(var->lastInteger);
        break;
    case kNetReplicaBits: {
        uint32_t value;
        std::memcpy(&value, var->data, sizeof value);
        changed = (uint32_t(var->lastInteger) & var->bitMask) != (value & var->bitMask);
        break;
    }
    default: {
        float now[4];
        CurrentComponents(*var, now);
        uint8_t mask = 0;
        const int components = Components(*var);
        const bool quantised = Quantised(var->type);
        const float* steps = quantised ? RangeOf(ranges, var->type).step : nullptr;
        const float common = var->type == kNetReplicaQuaternionSteps ? kAngleStep : var->floatThreshold;
        for (int i = 0; i < components; ++i) {
            const float threshold = quantised ? steps[i] : common;
            if (std::fabs(var->lastFloat[i] - now[i]) > threshold)
                mask |= uint8_t(1u << i);
        }
        var->componentMask = mask;
        changed = mask != 0;
        break;
    }
    }
    if (!changed) {
        var->lastSentChecksum = var->currentChecksum;
        return false;
    }
    if (!Masked(var->type))
        var->componentMask = kNetComponentsAll;
    var->lastAnswer = true;
    return true;
}

int NetReplicaEntrySize(const NetReplicaVar& var)
{
    switch (var.type) {
    case kNetReplicaU8:
        return kIdByte + 1;
    case kNetReplicaI16:
    case kNetReplicaI16Alias:
        return kIdByte + 2;
    case kNetReplicaI32:
    case kNetReplicaI32Alias:
    case kNetReplicaFloat:
    case kNetReplicaBits:
        return kIdByte + 4;
    case kNetReplicaString:
    case kNetReplicaBlock:
        return kIdByte + (var.length > 0 ? var.length : 0);
    default: {
        const int set = __builtin_popcount(var.componentMask & ((1u << Components(var)) - 1u));
        return set == 0 ? 0 : kIdByte + kMaskByte + set * ComponentBytes(var.type);
    }
    }
}

int NetReplicaWriteEntry(NetReplicaVar* var, int pass, const NetReplicaRange ranges[kNetRangeSlots], uint8_t* out,
                         int knownSize)
{
    const int size = knownSize >= 0 ? knownSize : NetReplicaEntrySize(*var);
    var->flags &= ~kNetVarDirty;
    var->lastSentPass = pass;
    var->lastSentChecksum = var->currentChecksum;
    if (size == 0)
        return 0;
    out[0] = var->id;
    uint8_t* at = out + kIdByte;
    switch (var->type) {
    case kNetReplicaU8:
    case kNetReplicaI16:
    case kNetReplicaI16Alias:
    case kNetReplicaI32:
    case kNetReplicaI32Alias: {
        const int32_t value = IntegerValue(*var);
        var->lastInteger = value;
        const int bytes = size - kIdByte;
        for (int i = 0; i < bytes; ++i)
            at[i] = uint8_t(uint32_t(value) >> (8 * (bytes - 1 - i)));
        break;
    }
    case kNetReplicaFloat: {
        float value;
        std::memcpy(&value, var->data, sizeof value);
        var->lastFloat[0] = value;
        WriteBig32(at, FloatBits(value));
        break;
    }
    case kNetReplicaBits: {
        uint32_t value;
        std::memcpy(&value, var->data, sizeof value);
        var->lastInteger = int32_t(value);
        WriteBig32(at, value);
        break;
    }
    case kNetReplicaString:
        std::memcpy(at, var->data, size_t(var->length));
        at[var->length - 1] = 0;
        var->lastInteger = int32_t(TextHash(*var));
        break;
    case kNetReplicaBlock:
        std::memcpy(at, var->data, size_t(var->length));
        var->lastInteger = int32_t(var->currentChecksum);
        break;
    default: {
        float now[4];
        CurrentComponents(*var, now);
        const uint8_t mask = uint8_t(var->componentMask & ((1u << Components(*var)) - 1));
        *at++ = mask;
        for (int i = 0; i < Components(*var); ++i) {
            if ((mask & (1u << i)) == 0)
                continue;
            var->lastFloat[i] = now[i];
            if (var->type == kNetReplicaQuaternionSteps) {
                *at++ = NetReplicaEncodeAngle(now[i]);
            } else if (Quantised(var->type)) {
                const NetReplicaRange& range = RangeOf(ranges, var->type);
                const uint16_t q = QuantiseComponent(now[i], range.minimum[i], range.step[i], range.maximum[i]);
                *at++ = uint8_t(q >> 8);
                *at++ = uint8_t(q);
            } else {
                WriteBig32(at, FloatBits(now[i]));
                at += 4;
            }
        }
        break;
    }
    }
    return size;
}

int NetReplicaReadEncoding(NetReplicaVar* var, const NetReplicaRange ranges[kNetRangeSlots], const uint8_t* in,
                           int available)
{
    const bool write = (var->flags & kNetVarKeepMemory) == 0 && var->data != nullptr;
    switch (var->type) {
    case kNetReplicaU8:
    case kNetReplicaI16:
    case kNetReplicaI16Alias:
    case kNetReplicaI32:
    case kNetReplicaI32Alias: {
        const int bytes = NetReplicaEntrySize(*var) - kIdByte;
        if (available < bytes)
            return -1;
        uint32_t raw = 0;
        for (int i = 0; i < bytes; ++i)
            raw = raw << 8 | in[i];
        int32_t value = int32_t(raw);
        if (bytes == 2)
            value = int16_t(uint16_t(raw));
        var->lastInteger = value;
        if (write) {
            if (bytes == 1) {
                const uint8_t v = uint8_t(raw);
                std::memcpy(var->data, &v, 1);
            } else if (bytes == 2) {
                const int16_t v = int16_t(value);
                std::memcpy(var->data, &v, 2);
            } else {
                std::memcpy(var->data, &value, 4);
            }
        }
        return bytes;
    }
    case kNetReplicaFloat: {
        if (available < 4)
            return -1;
        const float value = BitsFloat(ReadBig32(in));
        var->lastFloat[0] = value;
        if (write)
            std::memcpy(var->data, &value, sizeof value);
        return 4;
    }
    case kNetReplicaBits: {
        if (available < 4)
            return -1;
        const uint32_t value = ReadBig32(in);
        var->lastInteger = int32_t(value);
        if (write) {
            uint32_t kept;
            std::memcpy(&kept, var->data, sizeof kept);
            kept = (kept & ~var->bitMask) | (value & var->bitMask);
            std::memcpy(var->data, &kept, sizeof kept);
        }
        return 4;
    }
    case kNetReplicaString:
    case kNetReplicaBlock: {
        if (var->length <= 0 || available < var->length || var->data == nullptr)
            return -1;
        // Copied whatever the keep-memory flag says: the buffer is the only place it lives.
        uint8_t* to = static_cast<uint8_t*>(var->data);
        std::memcpy(to, in, size_t(var->length));
        if (var->type == kNetReplicaString) {
            to[var->length - 1] = 0;
            var->lastInteger = int32_t(TextHash(*var));
        } else {
            var->lastInteger = int32_t(NetReplicaChecksum(*var));
        }
        return var->length;
    }
    default: {
        if (available < kMaskByte)
            return -1;
        const uint8_t mask = in[0];
        const int components = Components(*var);
        if ((mask >> components) != 0)
            return -1;
        int used = kMaskByte;
        const int each = ComponentBytes(var->type);
        for (int i = 0; i < components; ++i) {
            if ((mask & (1u << i)) == 0)
                continue;
            if (available - used < each)
                return -1;
            const uint8_t* c = in + used;
            if (var->type == kNetReplicaQuaternionSteps) {
                var->lastFloat[i] = NetReplicaDecodeAngle(c[0]);
            } else if (Quantised(var->type)) {
                const NetReplicaRange& range = RangeOf(ranges, var->type);
                var->lastFloat[i] = float(uint32_t(c[0]) << 8 | c[1]) * range.step[i] + range.minimum[i];
            } else {
                var->lastFloat[i] = BitsFloat(ReadBig32(c));
            }
            used += each;
        }
        if (write) {
            if (var->type == kNetReplicaQuaternion || var->type == kNetReplicaQuaternionSteps) {
                Quaternion q;
                bQuatFromEulerZYX(&q, var->lastFloat[0], var->lastFloat[1], var->lastFloat[2]);
                std::memcpy(var->data, &q, sizeof q);
            } else {
                float values[4];
                std::memcpy(values, var->data, sizeof values);
                for (int i = 0; i < components; ++i)
                    if ((mask & (1u << i)) != 0)
                        values[i] = var->lastFloat[i];
                std::memcpy(var->data, values, sizeof values);
            }
        }
        return used;
    }
    }
}

void NetReplicaReadBlocks(NetReplicaObject* masters, NetReplicaCopyFinder findCopy, uintptr_t findContext,
                          const NetReplicaRange ranges[kNetRangeSlots], const uint8_t* body, int length,
                          int32_t networkTime)
{
    int at = 0;
    while (at < length) {
        const uint8_t objectId = body[at++];
        if (objectId == 0)
            return;
        NetReplicaObject* object = masters;
        while (object != nullptr && object->objectId != objectId)
            object = object->next;
        if (object == nullptr)
            return;
        if ((object->flags & kNetObjectPerPeer) != 0) {
            object = findCopy != nullptr ? findCopy(findContext, object) : nullptr;
            if (object == nullptr)
                return;
        }
        for (;;) {
            if (at >= length)
                return;
            const uint8_t variableId = body[at++];
            if (variableId == 0)
                break;
            // Without the variable its encoding's length is unknown: nothing after it can be read.
            NetReplicaVar* var = NetReplicaFindVar(object, variableId);
            if (var == nullptr)
                return;
            const int used = NetReplicaReadEncoding(var, ranges, body + at, length - at);
            if (used < 0)
                return;
            at += used;
            if ((var->flags & kNetVarReceiveTime) != 0)
                var->receiveTime = networkTime;
            // A grouped variable is stood for by its leader.
            NetReplicaVar* told = var->groupLeader != nullptr ? var->groupLeader : var;
            if (told->changeCallback != nullptr)
                told->changeCallback(object, told);
        }
    }
}
