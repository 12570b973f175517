#pragma once
// Resource handles: what other code holds to use a texture, a string table, a model. A
// handle names its resource by name hash, type and package; the resource manager files it
// and binds it when a package that holds the data arrives, and releases it when that
// package goes. Handles depend on other handles through rings of links, and callbacks hear
// every bind and unbind.

#include <cstdint>

struct Package;
class PackageRecord;
class CQResource;
struct ResourceLink;

// Run-time handle types (no package carries them).
constexpr int16_t kResourceTypeData = 37;
constexpr int16_t kResourceTypeAnimData = 38;
constexpr int16_t kResourceTypeEntityClass = 39;
constexpr int16_t kResourceTypeSpriteBatches = 40;
constexpr int16_t kResourceTypeSkybox = 41;
constexpr int16_t kResourceTypeDecalSystem = 42;
constexpr int16_t kResourceTypeSector = 43;
constexpr int16_t kResourceTypeCustom = 44;
constexpr int16_t kResourceTypeNone = -1;
// The first run-time type: handles below it are served by packages.
constexpr int16_t kFirstRunTimeResourceType = 37;
constexpr int16_t kResourceTypeSample = 2;
constexpr int16_t kResourceTypeSoundPatchOld = 12;
constexpr int16_t kResourceTypeStringTable = 4;
constexpr int16_t kResourceTypeFont = 3;
constexpr int16_t kResourceTypeTexture = 0;
constexpr int16_t kResourceTypeActor = 1;
constexpr int16_t kResourceTypeMaterial = 16;
constexpr int16_t kResourceTypeLightMatrix = 13;
constexpr int16_t kResourceTypeRenderTarget = 20;
constexpr int16_t kResourceTypeUserProperties = 26;
// The display's post-processing pipelines.
constexpr int16_t kResourceTypePostProcPipe = 19;

constexpr int32_t kAnyPackage = -1;

// Handle flags.
constexpr uint32_t kResBound = 0x1;
constexpr uint32_t kResRegistered = 0x2;
constexpr uint32_t kResAnyPackage = 0x4;
constexpr uint32_t kResAlternative = 0x8;
constexpr uint32_t kResShared = 0x10;
constexpr uint32_t kResCarriesData = 0x20;
constexpr uint32_t kResDeferred = 0x40;
constexpr uint32_t kResNamedByHash = 0x80;
constexpr uint32_t kResRunTime = 0x100;
constexpr uint32_t kResFiledUnderAlternative = 0x200;
constexpr uint32_t kResBusy = 0x400;
constexpr uint32_t kResBindDependants = 0x1000;
constexpr uint32_t kResDependenciesFirst = 0x2000;
constexpr uint32_t kResOwnCopy = 0x4000;
constexpr uint32_t kResConstructed = 0x10000;
constexpr uint32_t kResInitialFlags = kResDependenciesFirst | kResBindDependants | kResConstructed;

// Callback events.
constexpr int kResEventBound = 0;
constexpr int kResEventUnbinding = 1;
constexpr int kResEventDependencyBound = 2;
constexpr int kResEventDependencyGoing = 3;
constexpr int kResEventBindComplete = 4;
constexpr int kResEventUnbindComplete = 5;

// OnDependencyChanged events.
constexpr int kDependencyBound = 0;
constexpr int kDependencyGoing = 1;

using ResourceCallbackFn = void (*)(int event, CQResource* handle, CQResource* other, uintptr_t user);

struct ResourceCallback {
    ResourceCallback* next;
    CQResource* owner;
    ResourceCallbackFn function;
    uintptr_t user;
};

class CQResource {
public:
    CQResource();
    CQResource(int32_t packageId, const char* name, int16_t type);
    CQResource(int32_t packageId, uint32_t nameHash, int16_t type);
    CQResource(const CQResource&) = delete;
    CQResource& operator=(const CQResource&) = delete;

    virtual void RemoveDependant(CQResource* handle, int release);
    virtual void RemoveAllDependants(int tell);
    virtual bool HasDependant(const CQResource* handle) const;
    virtual void RemoveDependency(CQResource* handle);
    virtual void RemoveAllDependencies(int tell);
    virtual ~CQResource();
    virtual void* GetData() const { return nullptr; }
    // Finds and prepares the data; 0 when it is not there.
    virtual int Fixup(Package* package);
    virtual void Unload();
    virtual bool IsMissing() const;
    virtual CQResource* Clone(CQResource* target);
    virtual void OnDependencyChanged(CQResource* /*handle*/, int /*event*/) {}
    // A level of detail an Asset value gives the handle: a model takes the mesh of the name hash
    // from the distance on (1 when it did); other handles have no levels.
    virtual int AddAssetLevel(float /*distance*/, uint32_t /*meshHash*/) { return 0; }
    // The kernel resource record behind a packaged handle's data (its use count tells
    // whether another package still uses it), or null.
    virtual const void* KernelRecord() const;

    // 0 when the name cannot be refiled (no client table can be had); nothing changes then.
    int SetName(const char* name, int force, int rebind);
    int SetNameHash(uint32_t hash, int rebind);
    int32_t GetPackageId() const;
    PackageRecord* GetPackage() const;
    void SetPackages(int32_t packageId, uint32_t alternativeId, int anyPackage, int useAlternative);
    void SetPackage(int32_t packageId, int keepAnyFlag, int force);
    void SetPackageIds(int32_t packageId, uint32_t alternativeId, int keepAnyFlag);
    // Registers the handle with the manager; returns the handle to use (this or an equal
    // shared one), or null when no table could be had.
    static CQResource* Register(CQResource* handle, int32_t idA, uint32_t idB, int mode, int shared,
                                int findExisting);

    uint16_t AddRef();
    // At 0 a registered handle is unregistered and the handle destroyed.
    uint16_t Release();

    void Resolve();
    int Reload();
    int BindFromPackage(PackageRecord* package);
    int TryBindWithDependencies(PackageRecord* package);
    int BindDependants(PackageRecord* package);
    int BindDependencies(PackageRecord* package);
    int ReleaseFromPackage(PackageRecord* package, int force);
    void ReleaseDependants(int force);
    void UnloadNotify(int tellDependants, int force);

    ResourceCallback* AddCallback(ResourceCallback* record, ResourceCallbackFn function, uintptr_t user);
    void RemoveCallback(ResourceCallback* record, int free);

    bool IsBound() const { return (flags & kResBound) != 0; }

    // The handle's fields, read by the manager and the resource classes.
    uint32_t alternativeId = 0;
    uint32_t nameHash = 0;
    int32_t packageId = 0;
    int16_t type = kResourceTypeNone;
    uint16_t refCount = 1;
    uint32_t flags = kResInitialFlags;
    CQResource* nextInBucket = nullptr;
    ResourceCallback* callbacks = nullptr;
    ResourceLink* dependants = nullptr;
    ResourceLink* dependencies = nullptr;

protected:
    friend class ResourceManager;
    // Refiles the handle under a new name hash (by name or by hash), rebinding when asked.
    int Rename(uint32_t hash, bool byHash, int rebind);
    void OnBound(PackageRecord* package);
    void CallCallbacks(int event, CQResource* other);
    void CopyInto(CQResource* target) const;
    // Fix-up against a package record's data.
    int FixupFrom(PackageRecord* package);
};

// A handle that carries a data pointer found by name hash and type.
class CQGenericResource : public CQResource {
public:
    CQGenericResource(int32_t packageId, const char* name, int16_t type);
    CQGenericResource(int32_t packageId, uint32_t nameHash, int16_t type);
    void* GetData() const override { return data; }
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;

    void* data = nullptr;
};
