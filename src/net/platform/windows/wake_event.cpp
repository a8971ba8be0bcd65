// The wake-up descriptor on Windows: a UDP socket bound to 127.0.0.1 that
// sends one datagram to itself, so it can be waited on with the sockets.
// notify runs on ordinary threads here (the console control handler has a
// thread of its own), so a socket call is safe in it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <vector>

#include "net/sockets.h"
#include "net/wake_event.h"

WakeEvent::WakeEvent() {
    if (!ensureSockets()) return;
    SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    u_long on = 1;
    // Bound to a free loopback port and connected to itself: only its own
    // datagrams arrive.
    if (::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ioctlsocket(s, FIONBIO, &on) != 0) {
        ::closesocket(s);
        return;
    }
    fd_ = static_cast<int>(s);
}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
}

void WakeEvent::notify() {
    if (fd_ < 0) return;
    const char one = 1;
    ::send(static_cast<SOCKET>(fd_), &one, 1, 0);
}

void WakeEvent::drain() {
    if (fd_ < 0) return;
    char buf[64];
    while (::recv(static_cast<SOCKET>(fd_), buf, sizeof buf, 0) > 0) {
    }
}

bool WakeEvent::wait(int timeoutMs) {
    if (fd_ < 0) {
        if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
        return false;
    }
    std::vector<SockPoll> one(1);
    one[0].fd = fd_;
    return sockPollMany(one, timeoutMs) > 0 && one[0].readable;
}
