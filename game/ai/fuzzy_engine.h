#pragma once
// The fuzzy-logic engine: a few crisp inputs become one crisp decision. Everything is
// quantised so that an evaluation is table lookups: a variable's range is cut into 201
// buckets, a degree of membership is a byte 0-100, and the centroid of each output set is
// read from sums precomputed per membership level. Names are caller-owned strings (the
// designer data's fixed name tables); the engine keeps the pointers.

#include "maths/array.h"

#include <cstdint>

constexpr int kFuzzyBucketCount = 201;
constexpr int kFuzzyHighestBucket = 200;
constexpr int kFuzzyMembershipLevels = 101;
constexpr int kFuzzyFullMembership = 100;
constexpr uint8_t kFuzzyNoRule = 255;
// The smallest normal float: no output set was active, which every caller reads as "no".
constexpr float kFuzzyEmptyResult = 1.1754944e-38f;
constexpr float kFuzzyUnsetMaximum = 3.4028235e38f;

// What one engine holds at most; a model asking for more has the extra refused.
constexpr int kFuzzyMaxInputs = 5;
constexpr int kFuzzyMaxSets = 3;
constexpr int kFuzzyMaxTables = 5;
// The output variable's index among the engine's variables.
constexpr int kFuzzyOutputIndex = -1;
// FindInput's answer for a name no input has.
constexpr int kFuzzyNoInput = -2;

enum FuzzyShapeKind : int32_t {
    kFuzzyTriangle = 1,
    kFuzzyTrapeze = 2,
    kFuzzySingleton = 3,
};

struct FuzzyPoint {
    uint8_t x;  // bucket 0-200
    uint8_t y;  // membership 0-100
};

struct MembershipShape {
    int32_t kind = kFuzzyTriangle;
    int32_t pointCount = 0;
    FuzzyPoint points[4] = {};
    uint8_t membership[kFuzzyBucketCount] = {};

    // Clamps x to 0-200 and y to 0-100.
    void SetPoint(int index, int x, int y);
    void BuildMembership();
};

struct SetAreaEntry {
    float area;
    float moment;
};
// A set's centroid sums by membership level, for output sets only.
struct SetAreaTable {
    SetAreaEntry levels[kFuzzyMembershipLevels];
};

class FuzzyVariable;
class FuzzyEngine;

struct FuzzySet {
    const char* name = nullptr;
    uint8_t index = 255;
    uint16_t offset = 0;
    FuzzyVariable* owner = nullptr;
    MembershipShape shape;
    SetAreaTable* centroid = nullptr;  // output sets

    FuzzySet() = default;
    ~FuzzySet() { delete centroid; }
    FuzzySet(const FuzzySet&) = delete;
    FuzzySet& operator=(const FuzzySet&) = delete;
    void BuildCentroid(float bucketWidth);
};

class FuzzyVariable {
public:
    FuzzyVariable(FuzzyEngine* engine, bool isOutput) : owner(engine), output(isOutput) {}
    ~FuzzyVariable();
    FuzzyVariable(const FuzzyVariable&) = delete;
    FuzzyVariable& operator=(const FuzzyVariable&) = delete;

    // x in the variable's units, y in 0-1. 0, or -1 for a name the variable already has or
    // a variable already holding its three sets.
    int AddTriangleSet(const char* setName, float x1, float y1, float x2, float y2, float x3, float y3);
    int AddTrapezeSet(const char* setName, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4);
    int AddSingletonSet(const char* setName, float x);
    // False for a name another variable of the engine has.
    bool SetName(const char* newName);
    void SetRange(float minimum, float maximum);

    // The bucket of a crisp value: truncated (x - min) / width + 0.5, clamped to 0-200.
    uint8_t Quantise(float x) const;
    // The set of that name, or -1.
    int FindSet(const char* setName) const;
    bool IsOutput() const { return output; }

    uint16_t setCount = 0;
    FuzzySet* sets[kFuzzyMaxSets] = {};
    int32_t index = kFuzzyOutputIndex;
    const char* name = nullptr;
    float minimum = 0.0f;
    float maximum = kFuzzyUnsetMaximum;
    float bucketWidth = kFuzzyUnsetMaximum / float(kFuzzyHighestBucket);
    uint16_t stride = 1;
    FuzzyEngine* owner;

private:
    int AddSet(const char* setName, int32_t kind, const float* xs, const float* ys, int count);
    bool output;
};

struct FuzzyRuleTable {
    uint8_t* cells = nullptr;
    uint32_t size = 0;
    uint16_t index = 0;
    const char* name = nullptr;
    FuzzyEngine* owner = nullptr;

    FuzzyRuleTable() = default;
    ~FuzzyRuleTable() { delete[] cells; }
    FuzzyRuleTable(const FuzzyRuleTable&) = delete;
    FuzzyRuleTable& operator=(const FuzzyRuleTable&) = delete;
};

// One antecedent of a rule: an input's name and one of its sets' names.
struct FuzzyAntecedent {
    const char* input;
    const char* set;
};

class FuzzyEngine {
public:
    FuzzyEngine() = default;
    ~FuzzyEngine();
    FuzzyEngine(const FuzzyEngine&) = delete;
    FuzzyEngine& operator=(const FuzzyEngine&) = delete;

    // 0, or -1 for a name another variable has, or past the five inputs (with a message).
    int AddInputVariable(const char* variableName, float minimum, float maximum);
    // 0, or -1 for a used name or a second output.
    int AddOutputVariable(const char* variableName, float minimum, float maximum);
    // False for a used name, or past the five tables (with a message).
    bool AddRuleTable(const char* tableName);
    int FindRuleTable(const char* tableName) const;
    int FindInput(const char* variableName) const;
    // Whether a variable (input or output) of the engine has the name.
    bool HasVariableNamed(const char* variableName, const FuzzyVariable* except) const;

    // Each writes one cell. A rule naming an input or a set the engine lacks, or a table it
    // lacks, is refused with a message (-1) and writes nothing; an unknown output set stores
    // "no rule". 0 when a cell was written.
    int AddRule1(int table, const char* input1, const char* set1, const char* outputSet);
    int AddRule2(int table, const char* input1, const char* set1, const char* input2, const char* set2,
                 const char* outputSet);
    int AddRule3(int table, const char* input1, const char* set1, const char* input2, const char* set2,
                 const char* input3, const char* set3, const char* outputSet);
    int AddRule(int table, const FuzzyAntecedent* antecedents, int count, const char* outputSet);
    // Out of range: nothing is written (false).
    bool SetRuleCell(int table, uint32_t cell, uint8_t outputSet);

    // The bucket of a value for an input (kFuzzyOutputIndex: the output); 0 for an index the
    // engine lacks.
    uint8_t Quantise(int input, float value) const;
    // Clears the activations, runs the table over the buckets and answers the centroid, or
    // kFuzzyEmptyResult when no output set is active or the table does not exist. Allocates
    // nothing.
    float Evaluate(const uint8_t* inputBuckets, uint8_t* activations, int table) const;

    void RecomputeStrides();
    uint32_t CurrentTableSize() const;

    int32_t andMode = 0;
    int32_t inputCount = 0;
    FuzzyVariable* inputs[kFuzzyMaxInputs] = {};
    FuzzyVariable* output = nullptr;
    int32_t tableCount = 0;
    FuzzyRuleTable* tables[kFuzzyMaxTables] = {};

private:
    // The centroid of the activations over the output's sets.
    float Defuzzify(const uint8_t* activations) const;

    // The inputs' sets as the evaluation reads them, refreshed with the strides.
    uint8_t setCounts_[kFuzzyMaxInputs] = {};
    uint16_t setOffsets_[kFuzzyMaxInputs][kFuzzyMaxSets] = {};
    uint8_t membership_[kFuzzyMaxInputs][kFuzzyMaxSets][kFuzzyBucketCount] = {};
    const SetAreaEntry* outputSums_[kFuzzyMaxSets] = {};
};

// One caller's inputs and the output activations of its last evaluation.
class FuzzyEvaluationBuffer {
public:
    explicit FuzzyEvaluationBuffer(FuzzyEngine* owner);

    // False (with a message) for a name no input has; the buffer is then unchanged.
    bool SetInput(const char* inputName, float value);
    float Evaluate(int table) { return engine->Evaluate(inputBuckets, activations, table); }

    uint8_t inputBuckets[kFuzzyMaxInputs] = {};
    uint8_t activations[kFuzzyMaxSets] = {};
    int32_t inputCount;
    int32_t outputSetCount;
    FuzzyEngine* engine;
};

// The engine's owner inside a model: creates it once and owns the buffers with it.
class FuzzyEngineHost {
public:
    FuzzyEngineHost() = default;
    ~FuzzyEngineHost();
    FuzzyEngineHost(const FuzzyEngineHost&) = delete;
    FuzzyEngineHost& operator=(const FuzzyEngineHost&) = delete;

    // The empty engine (AND mode 0); a second call answers the same one.
    FuzzyEngine* CreateEngine();
    // A buffer for the engine as it is now; its index, or -1 without an engine or memory.
    int NewEvaluationBuffer();
    FuzzyEvaluationBuffer* Buffer(int index) const;
    int BufferCount() const { return int(buffers_.Count()); }
    FuzzyEngine* Engine() const { return engine_; }

private:
    FuzzyEngine* engine_ = nullptr;
    CQArray<FuzzyEvaluationBuffer*> buffers_;
};
