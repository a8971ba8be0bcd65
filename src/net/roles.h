// The network roles object: the snapshot store, the store of pushed hosts,
// the command queue and the three role objects (API server, remote poller, push client), owned by
// the application object. Members are constructed in this order and destroyed in reverse, so every
// role thread is stopped and joined before the store and the queue it uses go away.
#pragma once

#include "net/command.h"
#include "net/fleet_poller.h"
#include "net/host_store.h"
#include "net/poller.h"
#include "net/pusher.h"
#include "net/server.h"
#include "net/store.h"

struct NetRoles {
    SnapshotStore store;
    HostStore hostStore;
    CommandQueue cmdQueue;
    HttpServer httpServer{&store, &hostStore};
    RemotePoller remotePoller{&store};
    DataPusher pusher{&store, &cmdQueue};
    FleetPoller fleetPoller; // the fleet view's rows from a relay
};
