#include "framework/modes/framework_strings.h"

#include "engine/resources/package_handler.h"
#include "engine/resources/resource.h"
#include "engine/resources/resource_manager.h"
#include "framework/modes/framework_modes.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr char kFrameworkStringsName[] = "Framework_Strings";
// The Global package's own table is searched shared-only and may fall back to every package.
constexpr uint8_t kLoadQuery = kQuerySharedOnly | kQuerySearchAll;
constexpr uint8_t kFindQuery = kQuerySharedOnly;

FrameworkStringsCache g_cache = {};

void EnsureLoaded()
{
    if (g_cache.loaded == 0)
        LoadFrameworkStrings();
}

} // namespace

const FrameworkStringsCache& GetFrameworkStringsCache()
{
    return g_cache;
}

int32_t LoadFrameworkStrings()
{
    korvex::framework::mode::Global* global = korvex::framework::mode::Global::Live();
    // The world file's own package goes once the world has loaded; the reference package stays
    // with the world, and the world's tables live there.
    const PackageRecord* package = nullptr;
    if (global != nullptr)
        package = global->referencePackage != nullptr ? global->referencePackage : global->worldPackage;
    if (package == nullptr || g_resourceManager == nullptr)
        return 0;
    g_cache.package = package->id;
    g_cache.nameHash = HashName(kFrameworkStringsName);
    CQResource* table = g_resourceManager->FindResourceInPackage(g_cache.nameHash, kResourceTypeStringTable,
                                                                 int32_t(g_cache.package), kLoadQuery);
    // A second load while a table is held keeps one reference, not two.
    if (table != nullptr && table != g_cache.table)
        table->AddRef();
    if (g_cache.table != nullptr && g_cache.table != table)
        g_cache.table->Release();
    g_cache.table = table;
    g_cache.loaded = 1;
    return 0;
}

CQResource* FindStringTable(uint32_t nameHash)
{
    EnsureLoaded();
    if (g_resourceManager == nullptr)
        return nullptr;
    CQResource* table = nullptr;
    if (g_cache.loaded != 0)
        table = g_resourceManager->FindResourceInPackage(nameHash, kResourceTypeStringTable, int32_t(g_cache.package),
                                                         kFindQuery);
    if (table == nullptr)
        table = g_resourceManager->FindResource(nameHash, kResourceTypeStringTable, kFindQuery);
    return table;
}

CQResource* GetFrameworkStrings()
{
    EnsureLoaded();
    return g_cache.table;
}

uint32_t GetFrameworkStringsHash()
{
    EnsureLoaded();
    return g_cache.loaded != 0 ? g_cache.nameHash : HashName(kFrameworkStringsName);
}

void ReleaseFrameworkStrings()
{
    CQResource* table = g_cache.table;
    g_cache = {};
    if (table != nullptr)
        table->Release();
}

FrameworkStringsSystem::~FrameworkStringsSystem()
{
    ReleaseFrameworkStrings();
}
