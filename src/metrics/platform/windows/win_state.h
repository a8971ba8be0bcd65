// What the Windows readers keep between cycles: one record per sampler
// (platformReaders makes one; tests make their own).
#pragma once

#include <string>

#include "metrics/platform/windows/records.h"

struct ReaderState {
    winrd::UtilisationAverages load;
    winrd::SectorIntegrator disks;
    // Sources found missing at run time, each logged once.
    bool pdhUnavailableLogged = false;
    // The computer name, which changes only with a restart of the system.
    std::string host;
};

namespace winrd {

// Wine, found through ntdll's wine_get_version: some of its services are
// stubs that end the process when called.
bool runningUnderWine();

} // namespace winrd
