#include "game/ai/fuzzy_engine.h"

#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The names come from fixed tables, so one pointer means one name; equal texts from another
// table are the same name too.
bool SameName(const char* a, const char* b)
{
    return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

const char* Printable(const char* name)
{
    return name != nullptr ? name : "(none)";
}

uint8_t HeightByte(float y)
{
    const float scaled = 100.0f * y;
    if (!(scaled >= 1.0f))
        return 0;
    if (scaled >= float(kFuzzyFullMembership))
        return kFuzzyFullMembership;
    return uint8_t(int(scaled));
}

uint8_t MembershipByte(float v)
{
    const float scaled = 100.0f * v + 0.5f;
    if (!(scaled >= 1.0f))
        return 0;
    if (scaled >= float(kFuzzyFullMembership))
        return kFuzzyFullMembership;
    return uint8_t(int(scaled));
}

// Rising from 0 at `from` to 1 at `to`; a zero span takes a factor of 1.
void RisingEdge(uint8_t* table, int from, int to)
{
    const float factor = to == from ? 1.0f : 1.0f / float(to - from);
    for (int i = from; i <= to; ++i)
        table[i] = MembershipByte(float(i - from) * factor);
}

void FallingEdge(uint8_t* table, int from, int to)
{
    const float factor = to == from ? -1.0f : -1.0f / float(to - from);
    for (int j = from; j <= to; ++j)
        table[j] = MembershipByte(1.0f + float(j - from) * factor);
}

} // namespace

// ---- shapes and sets ------------------------------------------------------------------------

void MembershipShape::SetPoint(int index, int x, int y)
{
    if (index < 0 || index >= 4)
        return;
    points[index].x = uint8_t(std::clamp(x, 0, kFuzzyHighestBucket));
    points[index].y = uint8_t(std::clamp(y, 0, kFuzzyFullMembership));
}

void MembershipShape::BuildMembership()
{
    std::fill(std::begin(membership), std::end(membership), uint8_t(0));
    switch (kind) {
    case kFuzzyTriangle:
        RisingEdge(membership, points[0].x, points[1].x);
        FallingEdge(membership, points[1].x, points[2].x);
        break;
    case kFuzzyTrapeze:
        RisingEdge(membership, points[0].x, points[1].x);
        for (int i = points[1].x; i <= points[2].x; ++i)
            membership[i] = kFuzzyFullMembership;
        FallingEdge(membership, points[2].x, points[3].x);
        break;
    case kFuzzySingleton:
        membership[points[0].x] = kFuzzyFullMembership;
        break;
    default:
        break;
    }
}

void FuzzySet::BuildCentroid(float bucketWidth)
{
    if (centroid == nullptr)
        return;
    const int first = shape.points[0].x;
    const int last = shape.points[std::max(shape.pointCount - 1, 0)].x;
    for (int level = 0; level < kFuzzyMembershipLevels; ++level) {
        // Integer sums stay exact: at most 201 x 200 x 100.
        int32_t area = 0;
        int32_t moment = 0;
        for (int x = first; x <= last; ++x) {
            const int m = std::min<int>(level, shape.membership[x]);
            area += m;
            moment += x * m;
        }
        centroid->levels[level] = {float(area), bucketWidth * float(moment)};
    }
}

// ---- variables ------------------------------------------------------------------------------

FuzzyVariable::~FuzzyVariable()
{
    for (FuzzySet* set : sets)
        delete set;
}

void FuzzyVariable::SetRange(float minimum_, float maximum_)
{
    minimum = minimum_;
    maximum = maximum_;
    bucketWidth = (maximum - minimum) / float(kFuzzyHighestBucket);
}

bool FuzzyVariable::SetName(const char* newName)
{
    if (owner != nullptr && owner->HasVariableNamed(newName, this))
        return false;
    name = newName;
    return true;
}

uint8_t FuzzyVariable::Quantise(float x) const
{
    const float bucket = (x - minimum) / bucketWidth + 0.5f;
    // Compared as floats first: a value far out of range (or not a number) must not reach
    // the integer conversion.
    if (!(bucket >= 1.0f))
        return 0;
    if (bucket >= float(kFuzzyHighestBucket))
        return kFuzzyHighestBucket;
    return uint8_t(int(bucket));
}

int FuzzyVariable::FindSet(const char* setName) const
{
    for (int i = 0; i < setCount; ++i)
        if (SameName(sets[i]->name, setName))
            return i;
    return -1;
}

int FuzzyVariable::AddSet(const char* setName, int32_t kind, const float* xs, const float* ys, int count)
{
    if (FindSet(setName) >= 0)
        return -1;
    if (setCount >= kFuzzyMaxSets) {
        bkMessage("FuzzyVariable::AddSet: %s already has %d sets; set %s is left out\n", Printable(name),
                  kFuzzyMaxSets, Printable(setName));
        return -1;
    }
    auto* set = new (std::nothrow) FuzzySet();
    if (set == nullptr)
        return -1;
    if (output) {
        set->centroid = new (std::nothrow) SetAreaTable();
        if (set->centroid == nullptr) {
            delete set;
            return -1;
        }
    }
    set->name = setName;
    set->index = uint8_t(setCount);
    set->owner = this;
    set->shape.kind = kind;
    set->shape.pointCount = count;
    for (int i = 0; i < count; ++i)
        set->shape.SetPoint(i, Quantise(xs[i]), ys != nullptr ? HeightByte(ys[i]) : 0);
    sets[setCount++] = set;
    set->shape.BuildMembership();
    set->BuildCentroid(bucketWidth);
    if (owner != nullptr)
        owner->RecomputeStrides();
    return 0;
}

int FuzzyVariable::AddTriangleSet(const char* setName, float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float xs[3] = {x1, x2, x3};
    const float ys[3] = {y1, y2, y3};
    return AddSet(setName, kFuzzyTriangle, xs, ys, 3);
}

int FuzzyVariable::AddTrapezeSet(const char* setName, float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4)
{
    const float xs[4] = {x1, x2, x3, x4};
    const float ys[4] = {y1, y2, y3, y4};
    return AddSet(setName, kFuzzyTrapeze, xs, ys, 4);
}

int FuzzyVariable::AddSingletonSet(const char* setName, float x)
{
    return AddSet(setName, kFuzzySingleton, &x, nullptr, 1);
}

// ---- engine ---------------------------------------------------------------------------------

FuzzyEngine::~FuzzyEngine()
{
    for (FuzzyVariable* input : inputs)
        delete input;
    delete output;
    for (FuzzyRuleTable* table : tables)
        delete table;
}

bool FuzzyEngine::HasVariableNamed(const char* variableName, const FuzzyVariable* except) const
{
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i] != except && SameName(inputs[i]->name, variableName))
            return true;
    return output != nullptr && output != except && SameName(output->name, variableName);
}

int FuzzyEngine::AddInputVariable(const char* variableName, float minimum, float maximum)
{
    if (HasVariableNamed(variableName, nullptr))
        return -1;
    if (inputCount >= kFuzzyMaxInputs) {
        bkMessage("FuzzyEngine::AddInputVariable: the engine already has %d inputs; %s is left out\n",
                  kFuzzyMaxInputs, Printable(variableName));
        return -1;
    }
    auto* variable = new (std::nothrow) FuzzyVariable(this, false);
    if (variable == nullptr)
        return -1;
    variable->name = variableName;
    variable->SetRange(minimum, maximum);
    variable->index = inputCount;
    inputs[inputCount++] = variable;
    RecomputeStrides();
    return 0;
}

int FuzzyEngine::AddOutputVariable(const char* variableName, float minimum, float maximum)
{
    if (HasVariableNamed(variableName, nullptr))
        return -1;
    if (output != nullptr) {
        bkMessage("FuzzyEngine::AddOutputVariable: the engine already has its output %s; %s is left out\n",
                  Printable(output->name), Printable(variableName));
        return -1;
    }
    auto* variable = new (std::nothrow) FuzzyVariable(this, true);
    if (variable == nullptr)
        return -1;
    variable->name = variableName;
    variable->SetRange(minimum, maximum);
    variable->index = kFuzzyOutputIndex;
    output = variable;
    RecomputeStrides();
    return 0;
}

void FuzzyEngine::RecomputeStrides()
{
    uint32_t stride = 1;
    for (int i = inputCount - 1; i >= 0; --i) {
        FuzzyVariable* input = inputs[i];
        input->stride = uint16_t(stride);
        for (int s = 0; s < input->setCount; ++s)
            input->sets[s]->offset = uint16_t(s * stride);
        stride *= input->setCount;
    }
    // The evaluation reads the inputs' sets from one block rather than through their owners.
    for (int i = 0; i < inputCount; ++i) {
        setCounts_[i] = uint8_t(inputs[i]->setCount);
        for (int s = 0; s < inputs[i]->setCount; ++s) {
            setOffsets_[i][s] = inputs[i]->sets[s]->offset;
            std::copy(std::begin(inputs[i]->sets[s]->shape.membership), std::end(inputs[i]->sets[s]->shape.membership),
                      membership_[i][s]);
        }
    }
    for (int s = 0; output != nullptr && s < output->setCount; ++s)
        outputSums_[s] = output->sets[s]->centroid->levels;
}

uint32_t FuzzyEngine::CurrentTableSize() const
{
    uint32_t size = 1;
    for (int i = 0; i < inputCount; ++i)
        size *= inputs[i]->setCount;
    return size;
}

bool FuzzyEngine::AddRuleTable(const char* tableName)
{
    if (FindRuleTable(tableName) >= 0)
        return false;
    if (tableCount >= kFuzzyMaxTables) {
        bkMessage("FuzzyEngine::AddRuleTable: the engine already has %d tables; %s is left out\n", kFuzzyMaxTables,
                  Printable(tableName));
        return false;
    }
    auto* table = new (std::nothrow) FuzzyRuleTable();
    if (table == nullptr)
        return false;
    table->size = CurrentTableSize();
    table->cells = new (std::nothrow) uint8_t[std::max<uint32_t>(table->size, 1)];
    if (table->cells == nullptr) {
        delete table;
        return false;
    }
    std::fill(table->cells, table->cells + table->size, kFuzzyNoRule);
    table->index = uint16_t(tableCount);
    table->name = tableName;
    table->owner = this;
    tables[tableCount++] = table;
    return true;
}

int FuzzyEngine::FindRuleTable(const char* tableName) const
{
    for (int i = 0; i < tableCount; ++i)
        if (SameName(tables[i]->name, tableName))
            return i;
    return -1;
}

int FuzzyEngine::FindInput(const char* variableName) const
{
    for (int i = 0; i < inputCount; ++i)
        if (SameName(inputs[i]->name, variableName))
            return i;
    return kFuzzyNoInput;
}

bool FuzzyEngine::SetRuleCell(int table, uint32_t cell, uint8_t outputSet)
{
    if (table < 0 || table >= tableCount || cell >= tables[table]->size)
        return false;
    tables[table]->cells[cell] = outputSet;
    return true;
}

int FuzzyEngine::AddRule(int table, const FuzzyAntecedent* antecedents, int count, const char* outputSet)
{
    if (table < 0 || table >= tableCount) {
        bkMessage("FuzzyEngine::AddRule: no rule table %d; the rule is left out\n", table);
        return -1;
    }
    uint32_t cell = 0;
    for (int i = 0; i < count; ++i) {
        const int input = FindInput(antecedents[i].input);
        if (input < 0) {
            bkMessage("FuzzyEngine::AddRule: table %s: no input %s; the rule is left out\n",
                      Printable(tables[table]->name), Printable(antecedents[i].input));
            return -1;
        }
        const int set = inputs[input]->FindSet(antecedents[i].set);
        if (set < 0) {
            // Taken as the input's stride, the rule would land on another set's cell.
            bkMessage("FuzzyEngine::AddRule: table %s: input %s has no set %s; the rule is left out\n",
                      Printable(tables[table]->name), Printable(antecedents[i].input),
                      Printable(antecedents[i].set));
            return -1;
        }
        cell += inputs[input]->sets[set]->offset;
    }
    const int found = output != nullptr ? output->FindSet(outputSet) : -1;
    const uint8_t value = found >= 0 ? uint8_t(found) : kFuzzyNoRule;
    if (!SetRuleCell(table, cell, value)) {
        bkMessage("FuzzyEngine::AddRule: table %s has no cell %u (its %u cells were counted before the sets "
                  "it needs); the rule is left out\n",
                  Printable(tables[table]->name), unsigned(cell), unsigned(tables[table]->size));
        return -1;
    }
    return 0;
}

int FuzzyEngine::AddRule1(int table, const char* input1, const char* set1, const char* outputSet)
{
    const FuzzyAntecedent antecedents[1] = {{input1, set1}};
    return AddRule(table, antecedents, 1, outputSet);
}

int FuzzyEngine::AddRule2(int table, const char* input1, const char* set1, const char* input2, const char* set2,
                          const char* outputSet)
{
    const FuzzyAntecedent antecedents[2] = {{input1, set1}, {input2, set2}};
    return AddRule(table, antecedents, 2, outputSet);
}

int FuzzyEngine::AddRule3(int table, const char* input1, const char* set1, const char* input2, const char* set2,
                          const char* input3, const char* set3, const char* outputSet)
{
    const FuzzyAntecedent antecedents[3] = {{input1, set1}, {input2, set2}, {input3, set3}};
    return AddRule(table, antecedents, 3, outputSet);
}

uint8_t FuzzyEngine::Quantise(int input, float value) const
{
    if (input == kFuzzyOutputIndex)
        return output != nullptr ? output->Quantise(value) : 0;
    if (input < 0 || input >= inputCount)
        return 0;
    return inputs[input]->Quantise(value);
}

namespace {

template <int Mode>
int Combine(int strength, int membership)
{
    if constexpr (Mode == 0)
        return strength < membership ? strength : membership;
    else if constexpr (Mode == 1)
        return strength > membership ? strength : membership;
    else
        return strength;
}

// The inputs' membership rows at their buckets, their set counts and the sets' cell offsets.
struct InputRows {
    const uint8_t (*membership)[kFuzzyMaxSets][kFuzzyBucketCount];
    uint8_t buckets[kFuzzyMaxInputs];
    const uint16_t (*offsets)[kFuzzyMaxSets];
    const uint8_t* counts;
};

struct RuleTarget {
    const uint8_t* cells;
    uint32_t size;
    int outputSets;
    uint8_t* activations;
};

inline void Fire(const RuleTarget& target, int strength, uint32_t offset)
{
    if (offset >= target.size)
        return;
    const uint8_t cell = target.cells[offset];
    if (cell == kFuzzyNoRule || cell >= target.outputSets)
        return;
    // A full strength of 100 is kept as 99.
    const auto candidate = uint8_t(strength - 1);
    uint8_t& activation = target.activations[cell];
    if (activation == 0 || candidate > activation)
        activation = candidate;
}

// Input D's sets that hold its bucket, each combined with the strength so far: the first
// input's strength is its membership, later ones combine by the AND mode (an unknown mode
// keeps the strength). A set of no membership there fires nothing.
template <int Mode, int N, int D>
inline void Nest(const InputRows& in, const RuleTarget& target, int strength, uint32_t offset)
{
    for (int s = 0; s < in.counts[D]; ++s) {
        const int membership = in.membership[D][s][in.buckets[D]];
        if (membership == 0)
            continue;
        const int next = D == 0 ? membership : Combine<Mode>(strength, membership);
        const uint32_t at = offset + in.offsets[D][s];
        if constexpr (D + 1 == N)
            Fire(target, next, at);
        else
            Nest<Mode, N, D + 1>(in, target, next, at);
    }
}

template <int Mode>
void FireAll(int n, const InputRows& active, const RuleTarget& target)
{
    switch (n) {
    case 0:
        // No inputs: strength 0, stored as 255 and read as 0.
        Fire(target, 0, 0);
        break;
    case 1:
        Nest<Mode, 1, 0>(active, target, 0, 0);
        break;
    case 2:
        Nest<Mode, 2, 0>(active, target, 0, 0);
        break;
    case 3:
        Nest<Mode, 3, 0>(active, target, 0, 0);
        break;
    case 4:
        Nest<Mode, 4, 0>(active, target, 0, 0);
        break;
    default:
        Nest<Mode, kFuzzyMaxInputs, 0>(active, target, 0, 0);
        break;
    }
}

} // namespace

float FuzzyEngine::Evaluate(const uint8_t* inputBuckets, uint8_t* activations, int table) const
{
    const int outputSets = output != nullptr ? output->setCount : 0;
    for (int i = 0; i < outputSets; ++i)
        activations[i] = 0;
    if (table < 0 || table >= tableCount || output == nullptr)
        return kFuzzyEmptyResult;
    InputRows in;
    in.membership = membership_;
    in.offsets = setOffsets_;
    in.counts = setCounts_;
    for (int d = 0; d < inputCount; ++d)
        in.buckets[d] = inputBuckets[d] < kFuzzyHighestBucket ? inputBuckets[d] : kFuzzyHighestBucket;
    const RuleTarget target = {tables[table]->cells, tables[table]->size, outputSets, activations};
    if (andMode == 0)
        FireAll<0>(inputCount, in, target);
    else if (andMode == 1)
        FireAll<1>(inputCount, in, target);
    else
        FireAll<2>(inputCount, in, target);
    return Defuzzify(activations);
}

float FuzzyEngine::Defuzzify(const uint8_t* activations) const
{
    const int outputSets = output->setCount;
    float area = 0.0f;
    float moment = 0.0f;
    bool any = false;
    for (int i = 0; i < outputSets; ++i) {
        int level = activations[i];
        if (level == kFuzzyNoRule || level > kFuzzyFullMembership)
            level = 0;
        const SetAreaEntry& entry = outputSums_[i][level];
        if (entry.area != 0.0f) {
            area += entry.area;
            moment += entry.moment;
            any = true;
        }
    }
    return any ? moment / area + output->minimum : kFuzzyEmptyResult;
}

// ---- buffers and host -----------------------------------------------------------------------

FuzzyEvaluationBuffer::FuzzyEvaluationBuffer(FuzzyEngine* owner)
    : inputCount(owner != nullptr ? owner->inputCount : 0),
      outputSetCount(owner != nullptr && owner->output != nullptr ? owner->output->setCount : 0),
      engine(owner)
{
}

bool FuzzyEvaluationBuffer::SetInput(const char* inputName, float value)
{
    const int input = engine != nullptr ? engine->FindInput(inputName) : kFuzzyNoInput;
    if (input < 0 || input >= inputCount) {
        bkMessage("FuzzyEvaluationBuffer::SetInput: no input %s\n", Printable(inputName));
        return false;
    }
    inputBuckets[input] = engine->Quantise(input, value);
    return true;
}

FuzzyEngineHost::~FuzzyEngineHost()
{
    for (uint32_t i = 0; i < buffers_.Count(); ++i)
        delete buffers_[i];
    buffers_.Clear();
    delete engine_;
}

FuzzyEngine* FuzzyEngineHost::CreateEngine()
{
    if (engine_ == nullptr)
        engine_ = new (std::nothrow) FuzzyEngine();
    return engine_;
}

int FuzzyEngineHost::NewEvaluationBuffer()
{
    if (engine_ == nullptr)
        return -1;
    auto* buffer = new (std::nothrow) FuzzyEvaluationBuffer(engine_);
    if (buffer == nullptr)
        return -1;
    const uint32_t before = buffers_.Count();
    buffers_.PushBack(buffer);
    if (buffers_.Count() == before) {
        delete buffer;
        return -1;
    }
    return int(before);
}

FuzzyEvaluationBuffer* FuzzyEngineHost::Buffer(int index) const
{
    return index >= 0 && uint32_t(index) < buffers_.Count() ? buffers_[uint32_t(index)] : nullptr;
}
