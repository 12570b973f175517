#include "support/model_source.h"

#include "display/vertex/vertex_format.h"
#include "platform/kernel/base/byte_order.h"
#include "support/package_writer.h"
#include "support/vertex_format_record.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace test_support {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr uint8_t kTriangleList = 4;
// Runs of shapes of one material a model holds (each a batch group).
constexpr size_t kModelSourceGroups = 64;

bool Fail(const std::string& path, const SourceLine& line, const std::string& reason, std::string* error)
{
    *error = SourceError(path, line.number, reason);
    return false;
}

struct Point {
    double x, y, z;
};

struct Builder {
    std::vector<Point> positions;
    std::vector<Point> normals;
    std::vector<uint32_t> colours;
    std::vector<uint16_t> indices;
    uint32_t colour = 0xFFFFFFFF;

    uint16_t Vertex(const Point& p, const Point& n)
    {
        positions.push_back(p);
        normals.push_back(n);
        colours.push_back(colour);
        return uint16_t(positions.size() - 1);
    }
    // A triangle wound so that its front faces along `outward`.
    void Triangle(uint16_t a, uint16_t b, uint16_t c, const Point& outward)
    {
        const Point& p = positions[a];
        const Point& q = positions[b];
        const Point& r = positions[c];
        const Point u = {q.x - p.x, q.y - p.y, q.z - p.z}, v = {r.x - p.x, r.y - p.y, r.z - p.z};
        const Point n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const bool flip = n.x * outward.x + n.y * outward.y + n.z * outward.z < 0.0;
        indices.push_back(a);
        indices.push_back(flip ? c : b);
        indices.push_back(flip ? b : c);
    }

    void Box(const double* v)
    {
        // Four corners a face, so that each face has its own normal.
        for (int axis = 0; axis < 3; ++axis)
            for (const double side : {-1.0, 1.0}) {
                const int s = (axis + 1) % 3, t = (axis + 2) % 3;
                Point n = {0, 0, 0};
                (&n.x)[axis] = side;
                uint16_t corner[4];
                const double across[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
                for (int i = 0; i < 4; ++i) {
                    Point p = {v[0], v[1], v[2]};
                    (&p.x)[axis] += 0.5 * side * v[3 + axis];
                    (&p.x)[s] += across[i][0] * v[3 + s];
                    (&p.x)[t] += across[i][1] * v[3 + t];
                    corner[i] = Vertex(p, n);
                }
                Triangle(corner[0], corner[1], corner[2], n);
                Triangle(corner[0], corner[2], corner[3], n);
            }
    }

    void Quad(const double* v)
    {
        const Point up = {0, 1, 0};
        const uint16_t a = Vertex({v[0] - 0.5 * v[3], v[1], v[2] - 0.5 * v[4]}, up);
        const uint16_t b = Vertex({v[0] + 0.5 * v[3], v[1], v[2] - 0.5 * v[4]}, up);
        const uint16_t c = Vertex({v[0] + 0.5 * v[3], v[1], v[2] + 0.5 * v[4]}, up);
        const uint16_t d = Vertex({v[0] - 0.5 * v[3], v[1], v[2] + 0.5 * v[4]}, up);
        Triangle(a, b, c, up);
        Triangle(a, c, d, up);
    }

    void Cylinder(const double* v, uint32_t sides)
    {
        const double bottom = v[1] - 0.5 * v[4], top = v[1] + 0.5 * v[4];
        const Point down = {0, -1, 0}, up = {0, 1, 0};
        // The wall's vertices carry the radial normal, the caps' their own ring.
        const uint16_t wall = uint16_t(positions.size());
        for (uint32_t i = 0; i < sides; ++i) {
            const double angle = kTwoPi * double(i) / double(sides);
            const Point radial = {std::cos(angle), 0, std::sin(angle)};
            Vertex({v[0] + v[3] * radial.x, bottom, v[2] + v[3] * radial.z}, radial);
            Vertex({v[0] + v[3] * radial.x, top, v[2] + v[3] * radial.z}, radial);
        }
        const uint16_t caps = uint16_t(positions.size());
        for (uint32_t i = 0; i < sides; ++i) {
            Vertex({positions[wall + 2 * i].x, bottom, positions[wall + 2 * i].z}, down);
            Vertex({positions[wall + 2 * i].x, top, positions[wall + 2 * i].z}, up);
        }
        const uint16_t low = Vertex({v[0], bottom, v[2]}, down), high = Vertex({v[0], top, v[2]}, up);
        for (uint32_t i = 0; i < sides; ++i) {
            const uint32_t j = (i + 1) % sides;
            const auto l0 = uint16_t(wall + 2 * i), h0 = uint16_t(l0 + 1);
            const auto l1 = uint16_t(wall + 2 * j), h1 = uint16_t(l1 + 1);
            const double middle = kTwoPi * (double(i) + 0.5) / double(sides);
            const Point out = {std::cos(middle), 0, std::sin(middle)};
            Triangle(l0, l1, h1, out);
            Triangle(l0, h1, h0, out);
            Triangle(low, uint16_t(caps + 2 * i), uint16_t(caps + 2 * j), down);
            Triangle(high, uint16_t(caps + 2 * i + 1), uint16_t(caps + 2 * j + 1), up);
        }
    }
};

bool ReadNumbers(const std::vector<std::string>& words, size_t count, double* values)
{
    if (words.size() != count + 1)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!ParseReal(words[i + 1], -kModelSourceExtent, kModelSourceExtent, &values[i]))
            return false;
    return true;
}

// A run of shapes of one material: its first index.
struct Run {
    uint32_t material;
    size_t firstIndex;
};

MeshPartDesc Part(const Builder& b, const std::vector<Run>& runs, uint32_t format)
{
    MeshPartDesc part;
    part.formatHash = format;
    part.vertexCount = uint32_t(b.positions.size());
    part.vertices.resize(b.positions.size() * kModelSourceVertexSize);
    for (size_t i = 0; i < b.positions.size(); ++i) {
        uint8_t* at = part.vertices.data() + i * kModelSourceVertexSize;
        const double values[6] = {b.positions[i].x, b.positions[i].y, b.positions[i].z,
                                  b.normals[i].x,   b.normals[i].y,   b.normals[i].z};
        for (int k = 0; k < 6; ++k)
            bkWriteF32(at, size_t(4 * k), float(values[k]));
        bkWriteU32(at, 24, b.colours[i]);
        // Texture coordinates stay 0: the groups bind no texture.
    }
    part.indices = b.indices;
    for (size_t r = 0; r < runs.size(); ++r) {
        const size_t first = runs[r].firstIndex;
        const size_t end = r + 1 < runs.size() ? runs[r + 1].firstIndex : b.indices.size();
        const auto lowest = *std::min_element(b.indices.begin() + long(first), b.indices.begin() + long(end));
        const auto highest = *std::max_element(b.indices.begin() + long(first), b.indices.begin() + long(end));
        MeshBatchDesc batch;
        batch.type = kTriangleList;
        batch.vertexCount = uint16_t(highest - lowest + 1);
        batch.primitiveCount = uint16_t((end - first) / 3);
        batch.start = uint32_t(first);
        batch.lowest = lowest;
        MeshGroupDesc group;
        group.material = runs[r].material;
        group.batches = {batch};
        part.groups.push_back(group);
    }
    part.setCounts = {uint32_t(runs.size()), 0, 0};
    return part;
}

} // namespace

struct ModelShapes::State {
    Builder builder;
    std::vector<Run> runs;
    bool haveMaterial = false;
    uint32_t material = 0;
};

ModelShapes::ModelShapes() : state_(std::make_unique<State>()) {}
ModelShapes::~ModelShapes() = default;
ModelShapes::ModelShapes(ModelShapes&&) noexcept = default;
ModelShapes& ModelShapes::operator=(ModelShapes&&) noexcept = default;

bool ModelShapes::IsShapeStatement(const std::string& word)
{
    return word == "material" || word == "colour" || word == "box" || word == "quad" || word == "cylinder";
}

bool ModelShapes::Take(const std::string& path, const SourceLine& line, const char* missing, std::string* error)
{
    State& s = *state_;
    Builder& b = s.builder;
    const std::vector<std::string>& w = line.words;
    if (w[0] == "material") {
        if (w.size() != 2)
            return Fail(path, line, "material takes the name of a material record", error);
        s.haveMaterial = true;
        s.material = FolderRecordHash(w[1]);
        return true;
    }
    if (w[0] == "colour") {
        if (w.size() != 2 || !ParseColour(w[1], &b.colour))
            return Fail(path, line, "colour takes RRGGBB or AARRGGBB", error);
        return true;
    }
    double v[6] = {};
    uint64_t sides = 0;
    size_t vertices = 0, triangles = 0;
    if (w[0] == "box") {
        if (!ReadNumbers(w, 6, v) || v[3] <= 0 || v[4] <= 0 || v[5] <= 0)
            return Fail(path, line, "box takes a centre x y z and sizes x y z above 0", error);
        vertices = 24, triangles = 12;
    } else if (w[0] == "quad") {
        if (!ReadNumbers(w, 5, v) || v[3] <= 0 || v[4] <= 0)
            return Fail(path, line, "quad takes a centre x y z and sizes x z above 0", error);
        vertices = 4, triangles = 2;
    } else if (w[0] == "cylinder") {
        if (w.size() != 7 || !ReadNumbers({w.begin(), w.begin() + 6}, 5, v) || v[3] <= 0 || v[4] <= 0 ||
            !ParseWhole(w[6], 3, kModelSourceCylinderSides, &sides))
            return Fail(path, line, "cylinder takes a centre x y z, a radius and a height above 0 and 3 to 64 sides",
                        error);
        vertices = 4 * sides + 2, triangles = 4 * sides;
    } else {
        return Fail(path, line, "\"" + w[0] + "\" is no shape statement", error);
    }
    if (missing != nullptr)
        return Fail(path, line, missing, error);
    if (!s.haveMaterial)
        return Fail(path, line, "a shape comes after a material", error);
    if (s.runs.empty() || s.runs.back().material != s.material) {
        if (s.runs.size() == kModelSourceGroups)
            return Fail(path, line, "a model holds at most 64 runs of shapes of one material", error);
        s.runs.push_back({s.material, b.indices.size()});
    }
    // 16-bit indices; a group's one batch counts its triangles in 16 bits.
    const size_t runTriangles = (b.indices.size() - s.runs.back().firstIndex) / 3;
    if (b.positions.size() + vertices > 65535 || runTriangles + triangles > 65535)
        return Fail(path, line, "a model holds at most 65535 vertices and 65535 triangles a material run", error);
    if (w[0] == "box")
        b.Box(v);
    else if (w[0] == "quad")
        b.Quad(v);
    else
        b.Cylinder(v, uint32_t(sides));
    return true;
}

bool ModelShapes::Empty() const
{
    return state_->runs.empty();
}

MeshPartDesc ModelShapes::MakePart(uint32_t format) const
{
    return Part(state_->builder, state_->runs, format);
}

std::array<float, 6> ModelShapes::Bounds() const
{
    const std::vector<Point>& positions = state_->builder.positions;
    std::array<float, 6> bounds = {};
    if (positions.empty())
        return bounds;
    for (int axis = 0; axis < 3; ++axis) {
        const auto [low, high] = std::minmax_element(
            positions.begin(), positions.end(), [axis](const Point& p, const Point& q) { return (&p.x)[axis] < (&q.x)[axis]; });
        bounds[size_t(2 * axis)] = float((&low->x)[axis]);
        bounds[size_t(2 * axis + 1)] = float((&high->x)[axis]);
    }
    return bounds;
}

bool CompileModelSource(const std::string& path, const std::vector<SourceLine>& lines, CompiledModel* out,
                        std::string* error)
{
    ModelShapes shapes;
    bool haveFormat = false;
    uint32_t format = 0;
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        if (w[0] == "format") {
            if (w.size() != 2)
                return Fail(path, line, "format takes the name of a vertex format record", error);
            if (haveFormat)
                return Fail(path, line, "the vertex format is given once", error);
            haveFormat = true;
            format = FolderRecordHash(w[1]);
            continue;
        }
        if (!ModelShapes::IsShapeStatement(w[0]))
            return Fail(path, line, "\"" + w[0] + "\" is no model statement", error);
        if (!shapes.Take(path, line, haveFormat ? nullptr : "a shape comes after the model's format", error))
            return false;
    }
    if (shapes.Empty()) {
        *error = SourceError(path, lines.empty() ? 1 : lines.back().number, "the model has no shapes");
        return false;
    }
    CompiledModel model;
    model.actor.bounds = shapes.Bounds();
    model.actor.nodes.resize(1);
    model.actor.nodes[0].name = "model";
    model.actor.nodes[0].kind = 2;  // a mesh node
    NodeMeshDesc mesh;
    mesh.parts = {shapes.MakePart(format)};
    model.meshes.meshes = {mesh};
    *out = std::move(model);
    return true;
}

bool CompileVertexFormatSource(const std::string& path, const std::vector<SourceLine>& lines, Bytes* out,
                               std::string* error)
{
    bool have = false;
    uint64_t kind = 0;
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        if (w[0] != "kind")
            return Fail(path, line, "\"" + w[0] + "\" is no vertex format statement", error);
        if (have)
            return Fail(path, line, "the kind is given once", error);
        if (w.size() != 2 || !ParseWhole(w[1], 0, 255, &kind) || bdGetBuiltInVertexDesc(int(kind)) == nullptr)
            return Fail(path, line, "kind takes the number of a built-in vertex kind", error);
        have = true;
    }
    if (!have) {
        *error = SourceError(path, 1, "the vertex format names no kind");
        return false;
    }
    *out = VertexFormatRecord(*bdGetBuiltInVertexDesc(int(kind)), uint32_t(kind));
    return true;
}

int RunModelWriter(const std::vector<std::string>& args, std::string* error)
{
    const std::string kind = args.empty() ? std::string() : args[0];
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (kind == "model")
        return RunSourceCompiler("model-writer model", rest,
                                 [](const std::string& path, const std::vector<SourceLine>& lines, Bytes* bytes,
                                    std::string* why) {
                                     CompiledModel model;
                                     if (!CompileModelSource(path, lines, &model, why))
                                         return false;
                                     *bytes = WriteActorMeshData(model.actor, model.meshes);
                                     return true;
                                 },
                                 error);
    if (kind == "format")
        return RunSourceCompiler("model-writer format", rest, CompileVertexFormatSource, error);
    *error = "usage: model-writer model|format input output";
    return 2;
}

} // namespace test_support
