// A hostile HTTP peer on 127.0.0.1 for the transport tests: it reads each
// request's head and answers every request the same wrong way — a body that
// never ends, a body that trickles a byte at a time, a length far above any
// limit, a redirect to a given address, or a fixed answer of the test's
// choosing. Each connection has its own thread; the destructor ends them all.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs::testing {

class HostilePeer {
  public:
    enum class Behaviour {
        Endless,    // 200 without a length, then bytes as fast as the client reads
        Trickle,    // 200 without a length, then one byte every 200 ms
        Announces,  // 200 with a Content-Length of 64 GiB, then bytes as fast as possible
        Redirect,   // 307 to `location`
        Fixed,      // 200 with `body` and its length
    };
    struct Options {
        Behaviour behaviour = Behaviour::Endless;
        std::string location{};  // Redirect
        std::string body{};      // Fixed
    };

    explicit HostilePeer(Options options);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // "http://127.0.0.1:PORT/"
    std::string url() const;
    // Requests seen so far, and the head of each (request line and headers).
    int requests() const { return requests_.load(); }
    std::vector<std::string> heads() const;
    // Bytes of answer bodies written so far, over all connections.
    unsigned long long sent() const { return sent_.load(); }

  private:
    void acceptLoop();
    void answer(int connection);

    Options options_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<unsigned long long> sent_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<int> sockets_;
    std::vector<std::string> heads_;
};

}  // namespace qs::testing
