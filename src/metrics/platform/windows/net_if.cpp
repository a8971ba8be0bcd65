// Network interfaces: the extended interface table (GetIfTable2), aliases
// converted from UTF-16, cumulative octet counters.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <windows.h>

#include <cwchar>

#include "base/log.h"
#include "metrics/platform/readers.h"
#include "metrics/platform/windows/records.h"

// Copies the system's table into plain rows, then leaves filtering and naming to
// netSamplesFromRows. A failed query leaves out empty.
void readNetDev(ReaderState &, std::vector<NetSample> &out) {
    out.clear();
    MIB_IF_TABLE2 *table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || !table) {
        diag("readNetDev: GetIfTable2 failed\n");
        return;
    }
    std::vector<winrd::InterfaceRow> rows;
    rows.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2 &r = table->Table[i];
        winrd::InterfaceRow row;
        row.index = r.InterfaceIndex;
        // The length is bounded by the array, so the scan cannot run past Alias even if no
        // terminator is found.
        const size_t len = wcsnlen(r.Alias, sizeof r.Alias / sizeof r.Alias[0]);
        // wchar_t is UTF-16 on this platform.
        row.alias.assign(reinterpret_cast<const char16_t *>(r.Alias), len);
        row.type = r.Type;
        row.inOctets = r.InOctets;
        row.outOctets = r.OutOctets;
        rows.push_back(std::move(row));
    }
    // GetIfTable2 allocates the table and the caller must free it. This can come before the
    // conversion because each row holds its own copy of the alias and counters.
    FreeMibTable(table);
    out = winrd::netSamplesFromRows(rows);
    diagOnChange("readNetDev", out.size(), "readNetDev: %zu interfaces\n", out.size());
}

std::vector<NetSample> readNetDev(ReaderState &rs) {
    std::vector<NetSample> out;
    readNetDev(rs, out);
    return out;
}
