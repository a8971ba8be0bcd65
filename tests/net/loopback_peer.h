// A scripted HTTP peer on 127.0.0.1: accepts one connection, sends the
// script's pieces (optionally one byte at a time, optionally after a pause),
// then either closes or holds the connection open until destroyed.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/sockets.h"

// Plays a scripted server for socket tests and supplies the matching client end. The peer listens
// before its constructor returns, and a background thread then accepts one connection and sends
// the pieces in order. The destructor signals that thread through a flag, a condition variable and
// socket shutdowns, then joins it. A test builds the peer first and passes its port to the client.
struct PeerPiece {
    std::string bytes;
    int pauseMs = 0;         // before sending this piece
    bool byteByByte = false; // one send per byte
};

class LoopbackPeer {
public:
    LoopbackPeer(std::vector<PeerPiece> script, bool closeAtEnd)
        : script_(std::move(script)), closeAtEnd_(closeAtEnd) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
        addr.sin_port = 0;
        ::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listen_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket listens and all members that run uses are initialized.
        thread_ = std::thread([this] { run(); });
    }

    ~LoopbackPeer() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Set under the mutex so that run cannot miss the wakeup between testing the flag and
            // going to sleep.
            done_ = true;
        }
        cv_.notify_all();
        // Wakes a blocked accept or send.
        ::shutdown(listen_, SHUT_RDWR);
        const int conn = conn_.load();
        if (conn >= 0) ::shutdown(conn, SHUT_RDWR);
        // Joining precedes closing the listening socket, so the thread never calls accept on a
        // closed descriptor.
        thread_.join();
        ::close(listen_);
    }

    int port() const { return port_; }

private:
    void run() {
        const int conn = ::accept(listen_, nullptr, nullptr);
        // Also the way out when the peer is destroyed before a client connects.
        if (conn < 0) return;
        conn_ = conn;
        // Turns off Nagle's algorithm, which could otherwise hold back small pieces and merge
        // them.
        int one = 1;
        ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (const PeerPiece &piece : script_) {
            if (piece.pauseMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
            if (!sendPiece(conn, piece)) break;
        }
        if (!closeAtEnd_) {
            std::unique_lock<std::mutex> lock(mu_);
            // Also reached after a failed send; returns at once if the destructor has already set
            // the flag.
            cv_.wait(lock, [this] { return done_; });
        }
        // Cleared before the close, so a destructor that loads it later does not shut down a
        // descriptor number that may have been reused.
        conn_ = -1;
        ::close(conn);
    }

    // Returns false once the connection fails. An empty piece sends nothing and succeeds, so it
    // can serve as a pure pause.
    bool sendPiece(int conn, const PeerPiece &piece) {
        const size_t step = piece.byteByByte ? 1 : piece.bytes.size();
        for (size_t off = 0; off < piece.bytes.size(); off += step) {
            size_t sent = 0, want = std::min(step, piece.bytes.size() - off);
            // send may accept fewer bytes than asked, so the rest is offered again. MSG_NOSIGNAL
            // makes a closed client an error return instead of a SIGPIPE that would end the test
            // process.
            while (sent < want) {
                const ssize_t n =
                    ::send(conn, piece.bytes.data() + off + sent, want - sent, MSG_NOSIGNAL);
                if (n <= 0) return false;
                sent += static_cast<size_t>(n);
            }
            if (piece.byteByByte) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    std::vector<PeerPiece> script_;
    bool closeAtEnd_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<int> conn_{-1};
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
};

// A non-blocking client socket connected to 127.0.0.1:port, closed on scope exit.
class ClientSocket {
public:
    explicit ClientSocket(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        std::atomic<bool> never{false};
        connected_ = sockConnect(fd_, "127.0.0.1", port, never) == ConnectStatus::Connected;
    }
    ~ClientSocket() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it twice.
    ClientSocket(const ClientSocket &) = delete;
    ClientSocket &operator=(const ClientSocket &) = delete;
    int fd() const { return fd_; }
    bool connected() const { return connected_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};
