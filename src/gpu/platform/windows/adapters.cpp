// Graphics adapters on Windows: the DXGI adapter list (CreateDXGIFactory1,
// EnumAdapters1, GetDesc1), name and dedicated memory of each adapter.
#include <windows.h>

#include <dxgi.h>

#include <cwchar>

#include "base/log.h"
#include "gpu/gpu_platform.h"
#include "gpu/platform/windows/adapter_records.h"
#include "metrics/platform/windows/records.h"

// Lists the graphics adapters through DXGI, once as names and once as GPU records. Both public
// functions take a fresh list from listAdapters, which loads and unloads dxgi.dll on each call, so
// no state is kept between them. The adapter_records functions then shape each entry. The two
// results can differ in length, because software adapters are named but give no record.
const char *const kAdapterSourceName = "DRM sysfs";

namespace {

// IDXGIFactory1's interface id, declared here so no import library is needed.
const GUID IID_IDXGIFactory1Local = {
    0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};

struct AdapterDesc {
    uint32_t vendorId = 0;
    std::string description;
    uint64_t dedicatedMemory = 0;
};

// Every adapter's description; false when the factory cannot be made (no
// DXGI, or none usable without a display, as under wine).
bool listAdapters(std::vector<AdapterDesc> &out) {
    out.clear();
    HMODULE dxgi = LoadLibraryW(L"dxgi.dll");
    if (!dxgi) return false;
    using CreateFn = HRESULT(WINAPI *)(REFIID, void **);
    auto create = reinterpret_cast<CreateFn>(
        reinterpret_cast<void *>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
    IDXGIFactory1 *factory = nullptr;
    // The order matters: a missing entry point is caught before it would be called.
    if (!create || FAILED(create(IID_IDXGIFactory1Local, reinterpret_cast<void **>(&factory))) ||
        !factory) {
        FreeLibrary(dxgi);
        return false;
    }
    for (UINT i = 0;; ++i) {
        IDXGIAdapter1 *adapter = nullptr;
        // Other failures leave adapter null and end the loop too, so it cannot run forever.
        if (factory->EnumAdapters1(i, &adapter) == DXGI_ERROR_NOT_FOUND || !adapter) break;
        DXGI_ADAPTER_DESC1 d{};
        if (SUCCEEDED(adapter->GetDesc1(&d))) {
            AdapterDesc a;
            a.vendorId = d.VendorId;
            // The length is bounded by the array, so a description that fills it without a
            // terminator is not read past its end.
            const size_t len =
                wcsnlen(d.Description, sizeof d.Description / sizeof d.Description[0]);
            a.description = winrd::utf16ToUtf8(reinterpret_cast<const char16_t *>(d.Description),
                                               static_cast<int>(len));
            a.dedicatedMemory = d.DedicatedVideoMemory;
            out.push_back(std::move(a));
        }
        adapter->Release();
    }
    // The factory's code lives in the DLL, so it is released before the library is unloaded. The
    // entries in out are own copies and outlive both.
    factory->Release();
    FreeLibrary(dxgi);
    return true;
}

} // namespace

std::vector<std::string> scanAdapters(const std::string &) {
    std::vector<AdapterDesc> list;
    std::vector<std::string> names;
    if (!listAdapters(list)) {
        diag("gpu: no graphics adapter list (DXGI unavailable)\n");
        return names;
    }
    for (const AdapterDesc &a : list)
        names.push_back(wingpu::adapterListName(a.vendorId, a.description));
    return names;
}

std::vector<GpuInfo> readAdapters(const std::string &) {
    std::vector<AdapterDesc> list;
    std::vector<GpuInfo> gpus;
    // No list gives an empty result without a message; only scanAdapters reports that case.
    if (!listAdapters(list)) return gpus;
    for (const AdapterDesc &a : list) {
        GpuInfo g;
        if (wingpu::adapterGpu(a.vendorId, a.description, a.dedicatedMemory, g)) gpus.push_back(g);
    }
    return gpus;
}
