#include "support/shape_source.h"

#include <cmath>

namespace test_support {
namespace {

constexpr double kTwoPi = 6.283185307179586;

bool Fail(const std::string& path, const SourceLine& line, const std::string& reason, std::string* error)
{
    *error = SourceError(path, line.number, reason);
    return false;
}

struct Builder {
    CollisionMeshDesc mesh;
    int32_t material = 0;

    uint16_t Vertex(double x, double y, double z)
    {
        mesh.vertices.push_back({float(x), float(y), float(z), 1.0f});
        return uint16_t(mesh.vertices.size() - 1);
    }
    // A triangle whose front faces away from `inside` (the winding the normals are made from).
    void Triangle(uint16_t a, uint16_t b, uint16_t c, const double inside[3])
    {
        const Vector3& p = mesh.vertices[a];
        const Vector3& q = mesh.vertices[b];
        const Vector3& r = mesh.vertices[c];
        const double u[3] = {q.x - p.x, q.y - p.y, q.z - p.z}, v[3] = {r.x - p.x, r.y - p.y, r.z - p.z};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double out[3] = {p.x - inside[0], p.y - inside[1], p.z - inside[2]};
        MeshTriangleDesc t;
        const bool flip = n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0.0;
        t.corner[0] = a;
        t.corner[1] = flip ? c : b;
        t.corner[2] = flip ? b : c;
        t.normal = uint16_t(mesh.triangles.size());
        t.material = material;
        mesh.triangles.push_back(t);
    }
};

bool ReadNumbers(const std::vector<std::string>& words, size_t count, double* values)
{
    if (words.size() != count + 1)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!ParseReal(words[i + 1], -kSourceShapeExtent, kSourceShapeExtent, &values[i]))
            return false;
    return true;
}

} // namespace

bool CompileShapeSource(const std::string& path, const std::vector<SourceLine>& lines, CollisionMeshDesc* out,
                        std::string* error)
{
    Builder b;
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        double v[7] = {};
        size_t vertices = 0, triangles = 0;
        if (w[0] == "material") {
            uint64_t n = 0;
            if (w.size() != 2 || !ParseWhole(w[1], 0, 0x7FFFFFFF, &n))
                return Fail(path, line, "material takes a number from 0 to 2147483647", error);
            b.material = int32_t(n);
            continue;
        }
        if (w[0] == "box") {
            if (!ReadNumbers(w, 6, v) || v[3] <= 0 || v[4] <= 0 || v[5] <= 0)
                return Fail(path, line, "box takes a centre x y z and sizes x y z above 0", error);
            vertices = 8, triangles = 12;
        } else if (w[0] == "quad") {
            if (!ReadNumbers(w, 5, v) || v[3] <= 0 || v[4] <= 0)
                return Fail(path, line, "quad takes a centre x y z and sizes x z above 0", error);
            vertices = 4, triangles = 2;
        } else if (w[0] == "cylinder") {
            uint64_t sides = 0;
            if (w.size() != 7 || !ReadNumbers({w.begin(), w.begin() + 6}, 5, v) || v[3] <= 0 || v[4] <= 0 ||
                !ParseWhole(w[6], 3, kSourceCylinderSides, &sides))
                return Fail(path, line, "cylinder takes a centre x y z, a radius and a height above 0 and 3 to 64 sides",
                            error);
            v[6] = double(sides);
            vertices = 2 * sides + 2, triangles = 4 * sides;
        } else {
            return Fail(path, line, "\"" + w[0] + "\" is no shape statement", error);
        }
        if (b.mesh.vertices.size() + vertices > 65535 || b.mesh.triangles.size() + triangles > 65535)
            return Fail(path, line, "a mesh holds at most 65535 vertices and 65535 triangles", error);
        const double centre[3] = {v[0], v[1], v[2]};
        if (w[0] == "box") {
            uint16_t corner[8];
            for (int i = 0; i < 8; ++i)
                corner[i] = b.Vertex(v[0] + ((i & 1) ? 0.5 : -0.5) * v[3], v[1] + ((i & 2) ? 0.5 : -0.5) * v[4],
                                     v[2] + ((i & 4) ? 0.5 : -0.5) * v[5]);
            // Each face's four corners, by the bit that is fixed on it.
            const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
            for (const auto& f : faces) {
                b.Triangle(corner[f[0]], corner[f[1]], corner[f[2]], centre);
                b.Triangle(corner[f[0]], corner[f[2]], corner[f[3]], centre);
            }
        } else if (w[0] == "quad") {
            // Facing up: its inside is taken below it.
            const double below[3] = {v[0], v[1] - 1.0, v[2]};
            const uint16_t a = b.Vertex(v[0] - 0.5 * v[3], v[1], v[2] - 0.5 * v[4]);
            const uint16_t c = b.Vertex(v[0] + 0.5 * v[3], v[1], v[2] - 0.5 * v[4]);
            const uint16_t d = b.Vertex(v[0] + 0.5 * v[3], v[1], v[2] + 0.5 * v[4]);
            const uint16_t e = b.Vertex(v[0] - 0.5 * v[3], v[1], v[2] + 0.5 * v[4]);
            b.Triangle(a, c, d, below);
            b.Triangle(a, d, e, below);
        } else {
            const auto sides = uint32_t(v[6]);
            const double bottom = v[1] - 0.5 * v[4], top = v[1] + 0.5 * v[4];
            const uint16_t first = uint16_t(b.mesh.vertices.size());
            for (uint32_t i = 0; i < sides; ++i) {
                const double angle = kTwoPi * double(i) / double(sides);
                b.Vertex(v[0] + v[3] * std::cos(angle), bottom, v[2] + v[3] * std::sin(angle));
                b.Vertex(v[0] + v[3] * std::cos(angle), top, v[2] + v[3] * std::sin(angle));
            }
            const uint16_t low = b.Vertex(v[0], bottom, v[2]), high = b.Vertex(v[0], top, v[2]);
            for (uint32_t i = 0; i < sides; ++i) {
                const auto l0 = uint16_t(first + 2 * i), h0 = uint16_t(l0 + 1);
                const auto l1 = uint16_t(first + 2 * ((i + 1) % sides)), h1 = uint16_t(l1 + 1);
                b.Triangle(l0, l1, h1, centre);
                b.Triangle(l0, h1, h0, centre);
                b.Triangle(low, l0, l1, centre);
                b.Triangle(high, h0, h1, centre);
            }
        }
    }
    if (b.mesh.triangles.empty()) {
        *error = SourceError(path, 1, "the mesh has no shapes");
        return false;
    }
    *out = std::move(b.mesh);
    return true;
}

int RunShapeSourceWriter(const std::vector<std::string>& args, std::string* error)
{
    return RunSourceCompiler("collision-mesh-writer shapes", args,
                             [](const std::string& path, const std::vector<SourceLine>& lines, Bytes* bytes,
                                std::string* why) {
                                 CollisionMeshDesc mesh;
                                 if (!CompileShapeSource(path, lines, &mesh, why))
                                     return false;
                                 *bytes = CollisionMeshResourceInside(mesh);
                                 return true;
                             },
                             error);
}

} // namespace test_support
