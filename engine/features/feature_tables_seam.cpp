#include "engine/features/feature_tables_seam.h"

#include "engine/core/port_slot.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"

namespace {

constinit SeamSlot<FeatureTablesPort> g_port;

} // namespace

void FeatureTablesPort::CreateFeatureRegistries()
{
    ::CreateFeatureRegistries();
}

void FeatureTablesPort::RegisterEngineFeatureTables()
{
    ::RegisterEngineFeatureTables();
}

void FeatureTablesPort::DeleteFeatureRegistries()
{
    ::DeleteFeatureRegistries();
}

FeatureTablesPort& GetFeatureTablesPort()
{
    return g_port.Get();
}

FeatureTablesPort* SetFeatureTablesPort(FeatureTablesPort* port)
{
    return g_port.Set(port);
}
