#include "support/render_picture_world.h"

#include "display/shaders/shader_constants.h"
#include "display/vertex/vertex_format.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/camera/camera_features.h"
#include "engine/registry/property_types.h"
#include "engine/render/mesh_record.h"
#include "engine/render/render_world_options.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_mesh_writer.h"
#include "support/game_framework_worlds.h"
#include "support/material_writer.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"
#include "support/rigid_model_scope.h"
#include "support/room_portal_writer.h"
#include "support/shader_calls.h"
#include "support/vertex_format_record.h"
#include "support/world_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace test_support {

namespace {

namespace K = RenderOptionKey;

constexpr char kFormatRecord[] = "picture vertex format";
constexpr char kVertexShaderRecord[] = "picture vs";
constexpr char kOptionsRecord[] = "picture options";
constexpr char kCameraNode[] = "Eye";

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The options the header sets, in the order of the class record's fields.
struct OptionValue {
    uint32_t key;
    uint8_t type;
};
constexpr OptionValue kPictureOptions[] = {
    {K::EnableNewRenderer, kPropByteBool},     {K::ClearColourBuffer, kPropByteBool},
    {K::ClearColour, kPropColour},             {K::AmbientColour, kPropColour},
    {K::EnableShadowMapping, kPropByteBool},   {K::EnableForwardLighting, kPropByteBool},
    {K::EnableDeferredRendering, kPropByteBool}, {K::PrePassEnabled, kPropByteBool},
    {K::MatrixLights, kPropByteBool},          {K::ScreenSpaceShadows, kPropByteBool},
};

void WriteOptions(DesignerDataWriter& data, const RenderPictureScene& scene)
{
    data.EntityInstance(kRenderOptionsClassName, 1, 0, PackedNameHash(kOptionsRecord),
                        int32_t(std::size(kPictureOptions)));
    data.Int(1).Int(1);
    for (const std::array<uint8_t, 3>* colour : {&scene.clearColour, &scene.ambientColour})
        data.Int((*colour)[0]).Int((*colour)[1]).Int((*colour)[2]).Int(0);
    // No shadow maps, no forward drawing: the pre-pass, the light accumulation and compose.
    data.Int(0).Int(0).Int(1).Int(1).Int(0).Int(0);
}

Bytes OptionsClassRecord()
{
    RefdWriter options(HashName(kRenderOptionsClassName), kClassAcquires | kClassResolves | kClassOwnsMemory);
    for (const OptionValue& value : kPictureOptions)
        options.Field(value.key, value.type);
    return options.Build();
}

std::string PixelShaderRecord(const RenderPictureBox& box)
{
    return Lower(box.name) + " ps";
}

std::string MaterialRecord(const RenderPictureBox& box)
{
    return Lower(box.name) + " material";
}

// Places the vertex and hands the pixel shader its screen position for a projected look-up.
constexpr char kVertexShaderText[] =
    "vs_2_0\n"
    "def c8, 0.5, -0.5, 0, 0\n"
    "dcl_position v0\n"
    "m4x4 r0, v0, c0\n"
    "mov oPos, r0\n"
    "mul r1.xy, r0, c8\n"
    "mad r1.xy, r0.w, c8.x, r1\n"
    "mov r1.z, c8.z\n"
    "mov r1.w, r0.w\n"
    "mov oT0, r1\n";

// The material's colour times the light accumulation (bound at stage 0) under the pixel.
std::string PixelShaderText(const RenderPictureBox& box)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "ps_2_0\n"
                  "def c0, %.9f, %.9f, %.9f, 1\n"
                  "dcl t0\n"
                  "dcl_2d s0\n"
                  "texldp r0, t0, s0\n"
                  "mul r0, r0, c0\n"
                  "mov r0.w, c0.w\n"
                  "mov oC0, r0\n",
                  box.colour[0] / 255.0, box.colour[1] / 255.0, box.colour[2] / 255.0);
    return text;
}

bool AddShader(PackageWriter& writer, bool vertex, const std::string& name, const std::string& text,
               std::string* error)
{
    StoredShaderRecord record;
    record.name = name;
    record.bytecode = AssembleShader(text);
    if (record.bytecode.empty()) {
        *error = "the shader \"" + name + "\" does not assemble";
        return false;
    }
    writer.Add(name, vertex ? "VSHR" : "PSHR", WriteShaderRecord(record).bytes);
    return true;
}

// One pass in the opaque slot, no texture slots: whatever the pipeline binds at stage 0 stays.
Bytes Material(const RenderPictureBox& box)
{
    StoredMaterial material;
    material.techniques.resize(1);
    StoredMaterialPass pass;
    pass.vertexShader = PackedNameHash(kVertexShaderRecord);
    pass.pixelShader = PackedNameHash(PixelShaderRecord(box));
    pass.flags = 0x200;
    material.techniques[0].passes = {pass};
    return WriteMaterialRecord(material).bytes;
}

Bytes Model(const RenderPictureBox& box)
{
    MeshPartDesc part = BoxMeshPart(box.min, box.max, 0xFFFFFFFF);
    part.formatHash = PackedNameHash(kFormatRecord);
    part.groups[0].material = PackedNameHash(MaterialRecord(box));
    part.groups[0].textures.clear();
    NodeMeshDesc mesh;
    mesh.parts = {part};
    ActorMeshDesc meshes;
    meshes.meshes = {mesh};
    ActorDataDesc actor = SingleMeshActor({box.min[0], box.max[0], box.min[1], box.max[1], box.min[2], box.max[2]});
    // Drawn with its materials' own shaders.
    actor.flags |= kMeshResourceMaterialShaders;
    return WriteActorMeshData(actor, meshes);
}

NodeRecord PropNode(const RenderPictureBox& box)
{
    NodeRecord node;
    node.kind = "prop";
    node.name = box.name;
    node.allocationFlag = 1;  // the game makes these nodes with render information
    node.transformKind = 1;
    std::copy(box.min.begin(), box.min.end(), node.boxMin);
    std::copy(box.max.begin(), box.max.end(), node.boxMax);
    PropRecord prop;
    prop.meshes = {{Lower(box.name), 0.0f}};
    node.behaviourData = [prop](DesignerDataWriter& data) { WritePropData(data, prop); };
    return node;
}

// The camera, made the first viewport's as soon as its list runs.
NodeRecord CameraNode(const RenderPictureScene& scene)
{
    NodeRecord node;
    node.kind = "camera";
    node.name = kCameraNode;
    node.allocationFlag = 1;
    node.transformKind = 1;
    std::copy(scene.eye.begin(), scene.eye.end(), node.position);
    const float lens[3] = {scene.fieldOfView, scene.nearClip, scene.farClip};
    node.behaviourData = [lens](DesignerDataWriter& data) {
        data.Float(lens[0]).Float(lens[1]).Float(lens[2]).Int(0);
    };
    StoredActionRecord activate;
    activate.nameHash = kSetActiveCameraHash;
    activate.moduleKey = kFeatureModuleEngine;
    activate.valueCount = 3;  // the camera node's hash and scope, the viewport
    activate.values = [](DesignerDataWriter& data) { data.Hash(HashName(kCameraNode)).Int(0).UInt8(0); };
    node.actions = {activate};
    node.runActions = true;
    return node;
}

Bytes WorldFile(const RenderPictureScene& scene)
{
    WorldWriter writer(true);
    WorldHeaderRecord header;
    header.instance = [scene](DesignerDataWriter& data) { WriteOptions(data, scene); };
    WorldSectionRecord section;
    section.sectorCount = 1;
    writer.Header(header).World(section);
    SectorRecord sector;
    sector.name = "World";
    sector.packageName = RenderPictureSectorPackage(scene);
    // A world file says itself which sectors run and draw: without 0x10 no per-frame pass
    // (not even the camera's action list) runs, without 0x20 nothing is collected.
    sector.intFlags[0] = 1;  // 0x10: in the active-sector set
    sector.intFlags[1] = 1;  // 0x20: active, drawn
    NodeRecord room;
    room.kind = "room";
    room.name = "Hall";
    room.allocationFlag = 1;
    room.behaviourData = [](DesignerDataWriter& data) { WriteRoom(data, RoomRecord{}); };
    sector.nodes = {room, CameraNode(scene)};
    for (const RenderPictureBox& box : scene.boxes)
        sector.nodes.push_back(PropNode(box));
    writer.Sector(sector).End();
    return writer.Bytes();
}

bool WritePackage(const PackageWriter& writer, const std::string& folder, const std::string& name, std::string* error)
{
    const std::string path = folder + "\\" + name + ".pc";
    if (writer.Write(path))
        return true;
    *error = "cannot write " + path;
    return false;
}

} // namespace

RenderPictureScene DefaultRenderPictureScene()
{
    RenderPictureScene scene;
    scene.boxes = {
        {"Floor", {-8.0f, -1.4f, -4.0f}, {8.0f, -1.2f, 12.0f}, {0x60, 0xA0, 0x60}},
        {"NearBox", {-2.0f, -1.2f, -1.0f}, {0.5f, 1.3f, 1.0f}, {0xE0, 0x40, 0x30}},
        {"FarBox", {-0.5f, -1.2f, 3.0f}, {3.5f, 3.0f, 5.0f}, {0x30, 0x50, 0xF0}},
    };
    return scene;
}

std::string RenderPictureSectorPackage(const RenderPictureScene& scene)
{
    return Lower(scene.world) + "_main";
}

bool RenderPictureSectorPackageBytes(const RenderPictureScene& scene, std::vector<uint8_t>* bytes, std::string* error)
{
    // The format first, then the shaders, the materials that name them and the models that
    // name those: each is found when the next arrives.
    PackageWriter main;
    main.Add(kFormatRecord, "VTXD", VertexFormatRecord(*bdGetBuiltInVertexDesc(0), 0));
    if (!AddShader(main, true, kVertexShaderRecord, kVertexShaderText, error))
        return false;
    for (const RenderPictureBox& box : scene.boxes)
        if (!AddShader(main, false, PixelShaderRecord(box), PixelShaderText(box), error))
            return false;
    for (const RenderPictureBox& box : scene.boxes)
        main.Add(MaterialRecord(box), "MTRL", Material(box));
    for (const RenderPictureBox& box : scene.boxes)
        main.Add(Lower(box.name), "ACTR", Model(box));
    *bytes = main.Build();
    return true;
}

std::string RenderPictureModelName(const RenderPictureBox& box)
{
    return Lower(box.name);
}

bool WriteRenderPictureFiles(const RenderPictureScene& scene, const std::string& folder, std::string* error)
{
    PackageWriter world;
    world.Add(WorldFileName(Lower(scene.world)), "STRD", WorldFile(scene));
    PackageWriter refs;
    refs.Add(kOptionsRecord, "REFD", OptionsClassRecord());
    Bytes main;
    if (!RenderPictureSectorPackageBytes(scene, &main, error))
        return false;
    if (!WritePackage(world, folder, WorldPackageName("", scene.world), error) ||
        !WritePackage(refs, folder, WorldReferencePackageName("", scene.world), error))
        return false;
    const std::string mainPath = folder + "\\" + RenderPictureSectorPackage(scene) + ".pc";
    std::ofstream out(mainPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(main.data()), std::streamsize(main.size()));
    out.close();
    if (!out) {
        *error = "cannot write " + mainPath;
        return false;
    }
    if (!WriteFrameworkWorldPackages(GameFrameworkWorlds(), folder, true)) {
        *error = "cannot write the framework's worlds into " + folder;
        return false;
    }
    return true;
}

} // namespace test_support
