// Telling XInput controllers from other pads: WMI lists them with "IG_" in their device id.

#include "platform/input/device_block.h"

#include <windows.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr ULONG kEntitiesPerCall = 20;
constexpr LONG kEnumTimeoutMs = 10000;

template <typename T>
void Release(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Reads the hexadecimal number after `tag` ("VID_" or "PID_"); 0 when missing or unreadable.
uint32_t HexAfter(const wchar_t* text, const wchar_t* tag)
{
    const wchar_t* found = std::wcsstr(text, tag);
    if (found == nullptr)
        return 0;
    unsigned value = 0;
    return std::swscanf(found + std::wcslen(tag), L"%4X", &value) == 1 ? uint32_t(value) : 0;
}

bool EntityMatches(IWbemClassObject* entity, BSTR deviceIdName, uint32_t productId)
{
    VARIANT deviceId;
    VariantInit(&deviceId);
    bool match = false;
    if (SUCCEEDED(entity->Get(deviceIdName, 0, &deviceId, nullptr, nullptr)) && deviceId.vt == VT_BSTR &&
        deviceId.bstrVal != nullptr && std::wcsstr(deviceId.bstrVal, L"IG_") != nullptr) {
        const uint32_t vid = HexAfter(deviceId.bstrVal, L"VID_");
        const uint32_t pid = HexAfter(deviceId.bstrVal, L"PID_");
        match = ((pid << 16) | vid) == productId;
    }
    VariantClear(&deviceId);
    return match;
}

int SearchWmi(uint32_t productId)
{
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* entities = nullptr;
    BSTR nameSpace = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    BSTR deviceIdName = SysAllocString(L"DeviceID");
    int answer = 0;
    if (nameSpace != nullptr && className != nullptr && deviceIdName != nullptr &&
        SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
        SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &entities))) {
        while (answer == 0) {
            IWbemClassObject* batch[kEntitiesPerCall] = {};
            ULONG returned = 0;
            if (FAILED(entities->Next(kEnumTimeoutMs, kEntitiesPerCall, batch, &returned)) || returned == 0)
                break;
            for (ULONG i = 0; i < returned; ++i) {
                if (answer == 0 && EntityMatches(batch[i], deviceIdName, productId))
                    answer = 1;
                Release(batch[i]);
            }
        }
    }
    Release(entities);
    Release(services);
    Release(locator);
    SysFreeString(deviceIdName);
    SysFreeString(className);
    SysFreeString(nameSpace);
    return answer;
}

} // namespace

int biIsXInputDevice(const uint8_t product[16])
{
    uint32_t productId = 0;
    std::memcpy(&productId, product, sizeof productId);
    const HRESULT init = CoInitialize(nullptr);
    const int answer = SearchWmi(productId);
    if (SUCCEEDED(init))
        CoUninitialize();
    return answer;
}
