// Process-wide state of the Windows readers, in one record so that tests
// reset it in one step (resetReaderState).
#pragma once

#include "metrics/platform/windows/records.h"

namespace winrd {

struct ReaderState {
    UtilisationAverages load;
    SectorIntegrator disks;
    // Sources found missing at run time, each logged once.
    bool pdhUnavailableLogged = false;
};

ReaderState &readerState();

// Wine, found through ntdll's wine_get_version: some of its services are
// stubs that end the process when called.
bool runningUnderWine();

} // namespace winrd
