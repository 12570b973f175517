#pragma once
// The display output for stereoscopic displays: while a preset other than 0 is applied, the
// frame is rendered into an output target, each eye with its own camera offset and
// projection-centre shift, and a composition material (technique = output mode) packs the
// eyes into the layout the display expects. Mode 6 renders one view with its depth and adds
// the depth header (depth_header.h).

#include "engine/render/depth_header.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQCamera;
class CQDisplayContext;
class CQMaterialResource;
struct bdRenderTarget;

// One row of the preset table: 24 bytes on every pointer width.
struct StereoPresetRow {
    int32_t mode;
    float screenWidth;  // centimetres
    int32_t swapEyes;
    float compositionParameter;
    float depthLimit;
    float convergenceBlend;  // -1..1: far .. base .. near
};
static_assert(sizeof(StereoPresetRow) == 24);

constexpr int kStereoPresetCount = 26;
const StereoPresetRow* StereoPresetTable();

// Mode flags.
constexpr uint32_t kOutputSideBySide = 0x01;
constexpr uint32_t kOutputTopBottom = 0x02;
constexpr uint32_t kOutputSingleWithDepth = 0x08;
constexpr uint32_t kOutputEyeSplit = 0x10;
constexpr uint32_t kOutputMiscData2 = 0x20;
constexpr uint32_t kOutputMiscData3 = 0x40;

// Output modes that the table names.
constexpr int kOutputModeSideBySide = 0;
constexpr int kOutputModeTopBottom = 1;
constexpr int kOutputModeDepth = 6;
constexpr int kOutputModeSequential = 7;
constexpr int kOutputModeColourAnaglyph = 8;
// No display takes this mode: presets naming it are refused.
constexpr int kOutputModeRefused = 9;

// Eye numbers: 0 the single view of mode 6, 2 left, 3 right, 5 none.
constexpr int kEyeSingle = 0;
constexpr int kEyeLeft = 2;
constexpr int kEyeRight = 3;
constexpr int kEyeNone = 5;
constexpr int kEyeRecords = 5;

// Bit of the output target's flags while the right eye draws through a post-process pipeline.
constexpr uint32_t kOutputTargetRightEyeMark = 0x2000000;

// Quad flags of the composition: every mode but 7, and mode 7.
constexpr uint32_t kComposeQuadFlags = 0x32;
constexpr uint32_t kComposeSequentialQuadFlags = 0x72;

// The stage the depth surface goes to in mode 6.
constexpr int kComposeDepthStage = 1;

struct StereoEye {
    StereoEye();
    // Identity but for the eye's offset in world units at [3][0].
    Matrix44 viewOffset;
    // Identity but for the projection-centre shift in clip units at [3][0] and [3][1].
    Matrix44 projectionOffset;
};

class DisplayOutput {
public:
    struct Settings {
        int32_t preset = 0;
        // The six fields of the current preset row.
        int32_t mode = 1;
        float screenWidth = 37.5f;
        int32_t swapEyes = 0;
        float compositionParameter = 1.0f;
        float depthLimit = 1.0f;
        float convergenceBlend = 1.0f;
        float depthScale = 1.0f;
        float eyeSeparation = 6.4f;  // centimetres
        int32_t colourIndex = 0;
        float colourWeight = 0.333f;
        float baseConvergence = 300.0f;  // world units
        float nearConvergence = 30.0f;
        float farConvergence = 800.0f;
        float depthAmount = 1.0f;
        int32_t layerOffset2D = 1;
        int32_t clearOnBegin = 1;
    };

    DisplayOutput();
    ~DisplayOutput();
    DisplayOutput(const DisplayOutput&) = delete;
    DisplayOutput& operator=(const DisplayOutput&) = delete;

    void Init();
    void Shutdown();
    // 0 when the preset was refused (no stereoscopy support, mode 9, outside the table).
    int SetPreset(int preset, bool applyDepthLimit);
    void SetMode(int mode);
    void Enable(bool on);
    void CreateTarget();
    bool IsStereoMode() const;
    void BeginFrame(bool clear);
    void SetEye(int eye, CQDisplayContext* displayContext, const CQCamera* camera);
    void FinishEye();
    void EndFrame();
    void Compose();
    void PrepareTarget(bool clear);

    // The composition colour table's entries (r, g, b).
    static const float (*ColourTable())[3];

    float viewDistanceRatio = 1.0f;
    float convergenceDistance = 300.0f;
    float depth = 1.0f;
    DepthHeader header;
    int32_t previousMode = 1;
    StereoEye eyes[kEyeRecords];
    uint32_t modeFlags = 0;
    int32_t materialsLoaded = 0;
    int32_t inFrame = 0;
    Settings settings;
    int32_t leftEye = kEyeNone;
    int32_t rightEye = kEyeNone;
    int32_t firstEye = kEyeNone;
    int32_t lastEye = kEyeNone;
    int32_t currentEye = kEyeNone;
    StereoEye* currentEyeRecord = nullptr;
    int32_t rightEyeFlag = 0;
    int32_t eyeSign = 2;
    bdRenderTarget* outputTarget = nullptr;
    bdRenderTarget* savedTarget = nullptr;
    CQMaterialResource* stereoscopyMaterial = nullptr;
    CQMaterialResource* oscillatingMaterial = nullptr;
    CQMaterialResource* compositionMaterial = nullptr;  // always the first when set
    CQMaterialResource* specialClearMaterial = nullptr;

private:
    void ReleaseMaterials();
};

// The convergence distance for a blend b of -1..1: 0 gives the base, b > 0 moves towards the
// near distance, b < 0 towards the far one.
float ConvergenceBlend(float nearDistance, float baseDistance, float farDistance, float blend);
