#include "support/sound_device_proxy.h"

#include "media/sound/audio_streams.h"
#include "media/sound/eax_properties.h"
#include "media/sound/sound_device.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>

namespace test_support {

namespace {

struct ProxyState {
    SoundProxySettings settings;
    std::vector<PropertyCall> calls;
    bsEaxListenerProperties block;
    long room;
    int loads;
    int frees;
};

ProxyState* g_state = nullptr;
int g_liveObjects = 0;
bsDeviceSeams g_previousSeams = {};
// Any non-null value stands for the loaded library.
int g_libraryToken = 0;

bool Fails(SoundFault fault)
{
    return g_state != nullptr && g_state->settings.fault == fault;
}

// Reference counting shared by the proxy objects.
template <typename Interface> class Counted : public Interface {
public:
    Counted() { ++g_liveObjects; }
    virtual ~Counted() { --g_liveObjects; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++count_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const long left = --count_;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

private:
    long count_ = 1;
};

class RecordingPropertySet final : public Counted<IKsPropertySet> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IKsPropertySet) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, ULONG id, LPVOID, ULONG, LPVOID data, ULONG size, ULONG* returned) override
    {
        if (set != kEaxListenerProperties || g_state == nullptr)
            return E_NOTIMPL;
        PropertyCall call = {false, uint32_t(id), uint32_t(size), 0, {}};
        if ((id & ~kEaxListenerDeferred) != kEaxListenerRoom || size < sizeof(long) || g_state->settings.roomGetFails) {
            g_state->calls.push_back(call);
            return E_FAIL;
        }
        std::memcpy(data, &g_state->room, sizeof(long));
        if (returned != nullptr)
            *returned = sizeof(long);
        call.room = g_state->room;
        g_state->calls.push_back(call);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, ULONG id, LPVOID, ULONG, LPVOID data, ULONG size) override
    {
        if (set != kEaxListenerProperties || g_state == nullptr)
            return E_NOTIMPL;
        PropertyCall call = {true, uint32_t(id), uint32_t(size), 0, {}};
        const uint32_t property = id & ~kEaxListenerDeferred;
        if (property == kEaxListenerAllParameters && size == sizeof(bsEaxListenerProperties)) {
            std::memcpy(&call.block, data, sizeof call.block);
            if (!g_state->settings.setFails) {
                g_state->block = call.block;
                g_state->room = call.block.room;
            }
        } else if (property == kEaxListenerRoom && size == sizeof(long)) {
            std::memcpy(&call.room, data, sizeof(long));
            if (!g_state->settings.setFails)
                g_state->room = call.room;
        }
        g_state->calls.push_back(call);
        return property != kEaxListenerCommit && g_state->settings.setFails ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE QuerySupport(REFGUID set, ULONG id, ULONG* support) override
    {
        if (g_state == nullptr || set != kEaxListenerProperties || id != kEaxListenerAllParameters ||
            g_state->settings.supportCallFails)
            return E_NOTIMPL;
        *support = g_state->settings.supportMask;
        return S_OK;
    }
};

class Proxy3DBuffer final : public Counted<IDirectSound3DBuffer> {
public:
    explicit Proxy3DBuffer(IDirectSound3DBuffer* inner) : inner_(inner) {}
    ~Proxy3DBuffer() override { inner_->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IKsPropertySet) {
            if (Fails(SoundFault::PropertySet)) {
                *out = nullptr;
                return E_NOINTERFACE;
            }
            *out = static_cast<IKsPropertySet*>(new RecordingPropertySet());
            return S_OK;
        }
        if (riid == IID_IUnknown || riid == IID_IDirectSound3DBuffer) {
            AddRef();
            *out = this;
            return S_OK;
        }
        return inner_->QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER p) override { return inner_->GetAllParameters(p); }
    HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD a, LPDWORD b) override { return inner_->GetConeAngles(a, b); }
    HRESULT STDMETHODCALLTYPE GetConeOrientation(LPD3DVECTOR v) override { return inner_->GetConeOrientation(v); }
    HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG v) override { return inner_->GetConeOutsideVolume(v); }
    HRESULT STDMETHODCALLTYPE GetMaxDistance(LPD3DVALUE v) override { return inner_->GetMaxDistance(v); }
    HRESULT STDMETHODCALLTYPE GetMinDistance(LPD3DVALUE v) override { return inner_->GetMinDistance(v); }
    HRESULT STDMETHODCALLTYPE GetMode(LPDWORD m) override { return inner_->GetMode(m); }
    HRESULT STDMETHODCALLTYPE GetPosition(LPD3DVECTOR v) override { return inner_->GetPosition(v); }
    HRESULT STDMETHODCALLTYPE GetVelocity(LPD3DVECTOR v) override { return inner_->GetVelocity(v); }
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER p, DWORD apply) override
    {
        return inner_->SetAllParameters(p, apply);
    }
    HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD a, DWORD b, DWORD apply) override
    {
        return inner_->SetConeAngles(a, b, apply);
    }
    HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        return inner_->SetConeOrientation(x, y, z, apply);
    }
    HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG v, DWORD apply) override
    {
        return inner_->SetConeOutsideVolume(v, apply);
    }
    HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE v, DWORD apply) override { return inner_->SetMaxDistance(v, apply); }
    HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE v, DWORD apply) override { return inner_->SetMinDistance(v, apply); }
    HRESULT STDMETHODCALLTYPE SetMode(DWORD m, DWORD apply) override { return inner_->SetMode(m, apply); }
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        return inner_->SetPosition(x, y, z, apply);
    }
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        return inner_->SetVelocity(x, y, z, apply);
    }

private:
    IDirectSound3DBuffer* inner_;
};

// The primary buffer and the extension's helper: both forward to Wine's buffers.
class ProxyBuffer final : public Counted<IDirectSoundBuffer> {
public:
    ProxyBuffer(IDirectSoundBuffer* inner, bool primary, bool stream = false)
        : inner_(inner), primary_(primary), stream_(stream)
    {
    }
    ~ProxyBuffer() override { inner_->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
            AddRef();
            *out = this;
            return S_OK;
        }
        if (primary_ && riid == IID_IDirectSound3DListener && Fails(SoundFault::Listener)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        if (!primary_ && riid == IID_IDirectSound3DBuffer) {
            if (Fails(SoundFault::Helper3D)) {
                *out = nullptr;
                return E_NOINTERFACE;
            }
            IDirectSound3DBuffer* real = nullptr;
            const HRESULT result = inner_->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&real));
            if (FAILED(result))
                return result;
            *out = static_cast<IDirectSound3DBuffer*>(new Proxy3DBuffer(real));
            return S_OK;
        }
        return inner_->QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS c) override { return inner_->GetCaps(c); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD a, LPDWORD b) override { return inner_->GetCurrentPosition(a, b); }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX f, DWORD size, LPDWORD written) override
    {
        return inner_->GetFormat(f, size, written);
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG v) override { return inner_->GetVolume(v); }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG p) override { return inner_->GetPan(p); }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD f) override { return inner_->GetFrequency(f); }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD s) override { return inner_->GetStatus(s); }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND d, LPCDSBUFFERDESC desc) override { return inner_->Initialize(d, desc); }
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD b1, LPVOID* p2, LPDWORD b2,
                                   DWORD flags) override
    {
        if (stream_ && (flags & DSBLOCK_ENTIREBUFFER) == 0 && g_state != nullptr &&
            g_state->settings.streamRefillLockFails)
            return DSERR_BUFFERLOST;
        return inner_->Lock(offset, bytes, p1, b1, p2, b2, flags);
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD r1, DWORD r2, DWORD flags) override { return inner_->Play(r1, r2, flags); }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD p) override { return inner_->SetCurrentPosition(p); }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX f) override
    {
        return primary_ && Fails(SoundFault::PrimaryFormat) ? DSERR_BADFORMAT : inner_->SetFormat(f);
    }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG v) override { return inner_->SetVolume(v); }
    HRESULT STDMETHODCALLTYPE SetPan(LONG p) override { return inner_->SetPan(p); }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD f) override { return inner_->SetFrequency(f); }
    HRESULT STDMETHODCALLTYPE Stop() override { return inner_->Stop(); }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD b1, LPVOID p2, DWORD b2) override { return inner_->Unlock(p1, b1, p2, b2); }
    HRESULT STDMETHODCALLTYPE Restore() override { return inner_->Restore(); }

private:
    IDirectSoundBuffer* inner_;
    bool primary_;
    bool stream_;
};

class ProxyDevice final : public Counted<IDirectSound8> {
public:
    explicit ProxyDevice(IDirectSound8* inner) : inner_(inner) {}
    ~ProxyDevice() override { inner_->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IDirectSound8 || riid == IID_IDirectSound) {
            AddRef();
            *out = this;
            return S_OK;
        }
        return inner_->QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out, IUnknown* outer) override
    {
        const bool primary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
        const bool helper = !primary && (desc->dwFlags & DSBCAPS_CTRL3D) != 0 && desc->dwBufferBytes == 4;
        if ((primary && Fails(SoundFault::PrimaryBuffer)) || (helper && Fails(SoundFault::HelperBuffer))) {
            *out = nullptr;
            return DSERR_OUTOFMEMORY;
        }
        const bool stream = !primary && desc->dwFlags == kStreamBufferCaps;
        if (stream && g_state != nullptr && g_state->settings.streamBufferCreateFails) {
            *out = nullptr;
            return DSERR_OUTOFMEMORY;
        }
        IDirectSoundBuffer* real = nullptr;
        const HRESULT result = inner_->CreateSoundBuffer(desc, &real, outer);
        if (FAILED(result)) {
            *out = nullptr;
            return result;
        }
        // Only the primary, the helper and stream buffers are the proxy's: voices duplicate
        // Wine's own buffers.
        *out = primary || helper || stream ? new ProxyBuffer(real, primary, stream) : real;
        return result;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override { return inner_->GetCaps(caps); }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPLPDIRECTSOUNDBUFFER out) override
    {
        return inner_->DuplicateSoundBuffer(original, out);
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override
    {
        return Fails(SoundFault::CooperativeLevel) ? DSERR_INVALIDPARAM : inner_->SetCooperativeLevel(window, level);
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return inner_->Compact(); }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD c) override { return inner_->GetSpeakerConfig(c); }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD c) override { return inner_->SetSpeakerConfig(c); }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID g) override { return inner_->Initialize(g); }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD c) override { return inner_->VerifyCertification(c); }

private:
    IDirectSound8* inner_;
};

HRESULT MakeProxyDevice(IDirectSound8** out)
{
    IDirectSound8* real = nullptr;
    const HRESULT result = DirectSoundCreate8(nullptr, &real, nullptr);
    if (FAILED(result)) {
        *out = nullptr;
        return result;
    }
    *out = new ProxyDevice(real);
    return S_OK;
}

long __stdcall SeamCreateDevice(const _GUID*, IDirectSound8** out, IUnknown*)
{
    if (Fails(SoundFault::CreateDevice)) {
        *out = nullptr;
        return DSERR_NODRIVER;
    }
    return MakeProxyDevice(out);
}

HRESULT WINAPI ExtensionCreate(GUID*, IDirectSound8** out, IUnknown*)
{
    if (g_state != nullptr && g_state->settings.library == ExtensionLibrary::CreateFails) {
        *out = nullptr;
        return DSERR_NODRIVER;
    }
    return MakeProxyDevice(out);
}

void* SeamLoadLibrary(const char*)
{
    ++g_state->loads;
    return &g_libraryToken;
}

void* SeamFindProc(void* module, const char* name)
{
    if (module != &g_libraryToken || g_state->settings.library == ExtensionLibrary::NoCreateCall ||
        std::strcmp(name, "EAXDirectSoundCreate8") != 0)
        return nullptr;
    return reinterpret_cast<void*>(&ExtensionCreate);
}

void SeamFreeLibrary(void* module)
{
    if (module == &g_libraryToken)
        ++g_state->frees;
}

} // namespace

SoundDeviceProxy::SoundDeviceProxy(const SoundProxySettings& settings)
{
    g_state = new ProxyState{settings, {}, {}, 0, 0, 0};
    bsDeviceSeams seams = {SeamCreateDevice, nullptr, nullptr, nullptr};
    if (settings.library != ExtensionLibrary::Missing) {
        seams.loadLibrary = SeamLoadLibrary;
        seams.findProc = SeamFindProc;
        seams.freeLibrary = SeamFreeLibrary;
    }
    g_previousSeams = bsSetDeviceSeams(&seams);
}

SoundDeviceProxy::~SoundDeviceProxy()
{
    bsSetDeviceSeams(&g_previousSeams);
    delete g_state;
    g_state = nullptr;
}

const std::vector<PropertyCall>& SoundDeviceProxy::PropertyCalls() const
{
    return g_state->calls;
}

void SoundDeviceProxy::ClearPropertyCalls()
{
    g_state->calls.clear();
}

int SoundDeviceProxy::LibraryLoads() const
{
    return g_state->loads;
}

int SoundDeviceProxy::LibraryFrees() const
{
    return g_state->frees;
}

void SetSoundProxyFailures(const SoundProxySettings& settings)
{
    if (g_state == nullptr)
        return;
    g_state->settings.supportCallFails = settings.supportCallFails;
    g_state->settings.supportMask = settings.supportMask;
    g_state->settings.setFails = settings.setFails;
    g_state->settings.roomGetFails = settings.roomGetFails;
    g_state->settings.streamBufferCreateFails = settings.streamBufferCreateFails;
    g_state->settings.streamRefillLockFails = settings.streamRefillLockFails;
}

int SoundDeviceProxy::LiveObjects()
{
    return g_liveObjects;
}

} // namespace test_support
