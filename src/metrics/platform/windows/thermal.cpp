// CPU temperature: the first ACPI thermal zone of the management
// instrumentation (ROOT\WMI, MSAcpi_ThermalZoneTemperature), in tenths of
// kelvin. No power or fan figures on this platform.
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "base/log.h"
#include "metrics/platform/readers.h"
#include "metrics/platform/windows/records.h"

namespace {

// Releases a COM interface pointer when the scope ends.
template <typename T> struct ComRef {
    // Public so that COM calls can store a pointer through &p. It must still be null at that
    // point, because overwriting a held pointer would lose its reference. Copying is deleted, as
    // two owners would release the same reference twice.
    T *p = nullptr;
    ComRef() = default;
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
};

// Owns a BSTR, the length-prefixed string type that WMI calls take. The allocation can fail and
// leave s null, so users test s first; SysFreeString accepts null.
struct Bstr {
    BSTR s;
    explicit Bstr(const wchar_t *text) : s(SysAllocString(text)) {}
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    ~Bstr() { SysFreeString(s); }
};

// The first thermal zone's CurrentTemperature; false when there is none.
bool queryThermalZone(int64_t &tenthsKelvin) {
    // The holders are destroyed in reverse order on every return: row, enumerator, services, then
    // locator.
    ComRef<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void **>(&locator.p)))) {
        return false;
    }
    ComRef<IWbemServices> services;
    Bstr ns(L"ROOT\\WMI");
    if (!ns.s || FAILED(locator.p->ConnectServer(ns.s, nullptr, nullptr, nullptr, 0, nullptr,
                                                 nullptr, &services.p))) {
        return false;
    }
    Bstr language(L"WQL");
    Bstr query(L"SELECT * FROM MSAcpi_ThermalZoneTemperature");
    ComRef<IEnumWbemClassObject> rows;
    if (!language.s || !query.s ||
        FAILED(
            services.p->ExecQuery(language.s, query.s, WBEM_FLAG_FORWARD_ONLY, nullptr, &rows.p)) ||
        !rows.p) {
        return false;
    }
    ComRef<IWbemClassObject> row;
    ULONG got = 0;
    // Waits without a time limit for one row. An empty result gives WBEM_S_FALSE, which is also a
    // success code, so the test is for WBEM_S_NO_ERROR and not FAILED.
    if (rows.p->Next(static_cast<LONG>(WBEM_INFINITE), 1, &row.p, &got) != WBEM_S_NO_ERROR ||
        got == 0) {
        return false;
    }
    VARIANT v;
    VariantInit(&v);
    bool ok = false;
    if (SUCCEEDED(row.p->Get(L"CurrentTemperature", 0, &v, nullptr, nullptr))) {
        ok = true;
        // The variant's tag tells which union member is valid. Any type not listed counts as no
        // reading.
        switch (v.vt) {
        case VT_I4:
            tenthsKelvin = v.lVal;
            break;
        case VT_UI4:
            tenthsKelvin = v.ulVal;
            break;
        case VT_I8:
            tenthsKelvin = v.llVal;
            break;
        case VT_UI8:
            tenthsKelvin = static_cast<int64_t>(v.ullVal);
            break;
        default:
            ok = false;
            break;
        }
    }
    // Valid even when Get failed, because VariantInit has made v an empty variant.
    VariantClear(&v);
    return ok;
}

} // namespace

SensorInfo readCpuSensors(ReaderState &) {
    // S_FALSE, meaning COM was already initialised on this thread, counts as success and still
    // needs its CoUninitialize. The query is a separate function so that its interfaces are
    // released before that call.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return SensorInfo();
    int64_t tenths = 0;
    const bool have = queryThermalZone(tenths);
    CoUninitialize();
    const SensorInfo s = winrd::sensorFromThermalZone(have, tenths);
    // The key packs whole degrees above the hasTemp bit: 26.85 gives 26 * 2 + 1 = 53. The cast
    // goes through int64_t because converting a negative double straight to unsigned is undefined.
    diagOnChange(
        "readCpuSensors",
        (s.hasTemp ? 1u : 0u) | (static_cast<uint64_t>(static_cast<int64_t>(s.tempC)) << 1),
        "readCpuSensors: temp=%d (hasTemp=%d)\n", static_cast<int>(s.tempC), s.hasTemp ? 1 : 0);
    return s;
}
