// The JSON metrics API over HTTP/1.1, one connection at a time on a thread of
// its own, and the ingestion of sealed snapshots pushed by other instances.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "crypto/seal.h"
#include "net/host_store.h"
#include "net/store.h"

// Limits of one connection.
inline constexpr size_t kHeadLimit = 16384;         // no further head read at or above this
inline constexpr size_t kPushBodyLimit = 0x1000000; // largest accepted push body
inline constexpr int kHeadDeadlineMs = 10000;       // whole request head, from accept
inline constexpr int kPushBodyDeadlineMs = 30000;   // whole push body, from accept

// What the server takes from a request head (the bytes before the blank line).
struct RequestHead {
    std::string method;
    std::string path;             // byte for byte: no decoding, no query removal
    std::string credential;       // an Authorization line's text after its first space
    long long contentLength = -1; // -1 without a Content-Length line
    std::string acceptEncoding;   // the Accept-Encoding line's value ("" without one)
};

// Parses a request head. False when the request line has no space (such a
// request gets no reply). Header names are compared case-insensitively;
// later lines override earlier ones.
bool parseRequestHead(const std::string &head, RequestHead &out);

class HttpServer {
public:
    HttpServer(SnapshotStore *store, HostStore *hosts);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds, listens and starts the thread. True at once when already running
    // (arguments ignored). An empty address means every interface; port 0
    // lets the system choose, and `port` then holds the chosen one.
    bool start(const std::string &bindAddr, int port, const std::string &token, std::string &err);
    // Asks the thread to stop and joins it; harmless when not running.
    void stop();
    // Key for opening pushed frames and sealing replies; pushes are refused
    // while `enabled` is false.
    void setPushKey(const crypto::Key &key, bool enabled);

    // Whole-request bounds, counted from accept; read by the thread, so set
    // them before start (tests shorten them).
    int headDeadlineMs = kHeadDeadlineMs;
    int pushBodyDeadlineMs = kPushBodyDeadlineMs;
    // Pushed snapshots also replace the store's latest one. A process that
    // samples or polls for itself clears this, so that its own figures stay
    // what /api serves; every push is kept in the host store either way.
    std::atomic<bool> pushesReplaceLatest{true};
    // The port listened on (after a start with port 0, the chosen one).
    int port = 7331;
    // The server thread's loop is running.
    std::atomic<bool> active{false};

private:
    void run();
    void serveConnection(int sock);
    bool currentPushKey(crypto::Key &key) const;

    SnapshotStore *store_;
    HostStore *hosts_;
    std::string bindAddr_;
    std::string token_;
    mutable std::mutex keyMutex_; // key and flag change as one unit
    crypto::Key pushKey_{};
    bool pushEnabled_ = false;
    std::thread worker_;
    std::atomic<bool> stopRequested_{false};
    int listenSock_ = -1;
};

extern HttpServer g_httpServer;

// Reason phrase of a reply status; every status the server does not know
// gets "Internal Server Error".
const char *httpReasonPhrase(int status);

// Socket steps shared by the three roles. Both watch `cancel` between 100 ms
// slices.
// Waits up to `boundMs` for `sock` to become readable (or writable): 1 when
// ready, 0 when the time ran out, -1 on cancel or error.
int waitSocket(int sock, bool forWrite, const std::atomic<bool> &cancel, int boundMs);
// Sends all of `data`, waiting up to 5 s for writability before each send:
// 1 when everything went out, 0 when a wait failed, -1 when a send failed.
int sendAll(int sock, std::string_view data, const std::atomic<bool> &cancel);
