#include "support/room_portal_writer.h"

#include "platform/kernel/base/name_hash.h"

namespace test_support {

namespace {

uint32_t HashOrNone(const std::string& name)
{
    return name.empty() ? 0 : HashName(name.c_str());
}

} // namespace

void WritePortal(DesignerDataWriter& out, const PortalRecord& p)
{
    for (const auto& r : p.rectangles)
        out.Float(r[0]).Float(r[1]).Float(r[2]).Float(r[3]);
    out.Int(p.axis).Int(p.viewBToA).Int(p.viewAToB).Int(p.passBToA).Int(p.passAToB);
    out.Hash(HashOrNone(p.roomA)).Int(p.stopInA).Hash(HashOrNone(p.roomB)).Int(p.stopInB);
    out.Int(p.stopBeyond).Float(p.farDistance).Float(p.nearDistance);
    if (p.nearDistance > 0.0f)
        out.Int(p.colour[0]).Int(p.colour[1]).Int(p.colour[2]);
}

void WriteRoom(DesignerDataWriter& out, const RoomRecord& r)
{
    out.Int(r.ambient[0]).Int(r.ambient[1]).Int(r.ambient[2]).Int(r.ownAmbient).Int(r.fog);
    out.Int(r.fogColour[0]).Int(r.fogColour[1]).Int(r.fogColour[2]);
    out.Float(r.fog3[0]).Float(r.fog3[1]).Float(r.fog3[2]);
    out.Int(r.ownEnvironment).Int(0);
    for (int32_t c : r.clearColour)
        out.Int(c);
    out.Int(r.portalCount).Int(int32_t(r.occluders.size()));
    for (const OccluderRecord& o : r.occluders) {
        out.Hash(HashOrNone(o.name)).Float(o.position[0]).Float(o.position[1]).Float(o.position[2]);
        for (float q : o.orientation)
            out.Float(q);
        out.Float(o.width).Float(o.height).Int(o.axis);
    }
    out.Hash(HashOrNone(r.simulationNode)).Int(int32_t(r.sectors.size()));
    for (const std::string& s : r.sectors)
        out.Hash(HashName(s.c_str()));
    out.Int(int32_t(r.instanceNames.size()));
    for (const std::string& s : r.instanceNames)
        out.String(s);
    out.ActionList(r.enterList, 0).ActionList(r.exitList, 0);
}

} // namespace test_support
