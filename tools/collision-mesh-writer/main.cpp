// Writes a collision mesh resource (the stored mesh record at offset 0 with its blocks) from a
// text file of vertices and triangles, or a generated arena floor.
//   collision-mesh-writer [-f grid|tree|parts] [-c nx ny nz] output.cmsh input.txt
//   collision-mesh-writer [-f grid|tree] [-c nx ny nz] -a side extent seed output.cmsh
//   collision-mesh-writer shapes input.shapes output.cmes
// The text has lines "v x y z" (a vertex), "f a b c" (a triangle of vertex numbers from 1,
// wound so that the front faces the viewer) and, for the parts form, "p" starting the next
// part of the ring; "#" starts a comment. A grid's cells span the mesh box evenly. The shapes
// form writes the package record of boxes, quads and cylinders (docs/content.md).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/collision_mesh_writer.h"
#include "support/shape_source.h"

namespace {

using test_support::CollisionMeshDesc;

int Usage()
{
    std::fprintf(stderr, "usage: collision-mesh-writer [-f grid|tree|parts] [-c nx ny nz] output.cmsh input.txt\n"
                         "       collision-mesh-writer [-f grid|tree] [-c nx ny nz] -a side extent seed output.cmsh\n");
    return 2;
}

bool ParseInt(const char* text, long low, long high, long* value)
{
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && *value >= low && *value <= high;
}

// Reads the text into one description per part; false with a message on a bad line.
bool ReadText(const char* path, std::vector<CollisionMeshDesc>* parts)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "collision-mesh-writer: cannot read %s\n", path);
        return false;
    }
    parts->assign(1, CollisionMeshDesc{});
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#')
            continue;
        CollisionMeshDesc& d = parts->back();
        if (kind == "v") {
            Vector3 v = {0, 0, 0, 1};
            if (!(words >> v.x >> v.y >> v.z) || d.vertices.size() >= 65535)
                goto bad;
            d.vertices.push_back(v);
        } else if (kind == "f") {
            long corner[3];
            test_support::MeshTriangleDesc t;
            for (int i = 0; i < 3; ++i) {
                if (!(words >> corner[i]) || corner[i] < 1 || size_t(corner[i]) > d.vertices.size())
                    goto bad;
                t.corner[i] = uint16_t(corner[i] - 1);
            }
            if (d.triangles.size() >= 65535)
                goto bad;
            t.normal = uint16_t(d.triangles.size());
            d.triangles.push_back(t);
        } else if (kind == "p") {
            parts->emplace_back();
        } else {
            goto bad;
        }
        continue;
    bad:
        std::fprintf(stderr, "collision-mesh-writer: %s:%d: bad line\n", path, number);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "shapes") {
        std::string error;
        const int code = test_support::RunShapeSourceWriter(std::vector<std::string>(argv + 2, argv + argc), &error);
        if (code != 0)
            std::fprintf(stderr, "%s\n", error.c_str());
        return code;
    }
    uint16_t form = 0;
    long cells[3] = {1, 1, 1};
    long arena[3] = {0, 0, 0};
    bool generate = false;
    int at = 1;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        const std::string flag = argv[at];
        if (flag == "-f" && at + 1 < argc) {
            const std::string name = argv[++at];
            if (name == "grid")
                form = 0;
            else if (name == "tree")
                form = 1;
            else if (name == "parts")
                form = 2;
            else
                return Usage();
        } else if (flag == "-c" && at + 3 < argc) {
            for (long& n : cells)
                if (!ParseInt(argv[++at], 1, 4096, &n))
                    return Usage();
        } else if (flag == "-a" && at + 3 < argc) {
            if (!ParseInt(argv[at + 1], 1, 180, &arena[0]) || !ParseInt(argv[at + 2], 1, 1000000, &arena[1]) ||
                !ParseInt(argv[at + 3], 0, 0x7FFFFFFF, &arena[2]))
                return Usage();
            at += 3;
            generate = true;
        } else {
            return Usage();
        }
    }
    if (argc - at != (generate ? 1 : 2) || (generate && form == 2))
        return Usage();
    std::vector<CollisionMeshDesc> parts;
    if (generate)
        parts.push_back(test_support::MakeArena(int(arena[0]), float(arena[1]), uint32_t(arena[2])));
    else if (!ReadText(argv[at + 1], &parts))
        return 1;
    for (CollisionMeshDesc& d : parts) {
        d.form = form == 2 ? 1 : form;
        if (d.vertices.empty())
            continue;
        float lo[3] = {d.vertices[0].x, d.vertices[0].y, d.vertices[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
        for (const Vector3& v : d.vertices) {
            const float p[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = p[a] < lo[a] ? p[a] : lo[a];
                hi[a] = p[a] > hi[a] ? p[a] : hi[a];
            }
        }
        for (int a = 0; a < 3; ++a) {
            d.cellCount[a] = int32_t(cells[a]);
            d.cellSize[a] = cells[a] > 1 ? (hi[a] - lo[a]) / float(cells[a]) : 0.0f;
        }
    }
    CollisionMeshDesc top;
    if (form == 2) {
        top.form = 2;
        top.parts = parts;
    } else {
        top = parts[0];
    }
    const std::vector<uint8_t> bytes = test_support::WriteCollisionMesh(top);
    FILE* out = std::fopen(argv[at], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "collision-mesh-writer: cannot write %s\n", argv[at]);
        return 1;
    }
    return 0;
}
