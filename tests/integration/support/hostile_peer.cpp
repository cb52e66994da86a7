/*
 * Answers HTTP requests on a loopback port with one configured misbehaviour. The constructor
 * starts an accept thread, which gives each connection its own thread; that thread reads one
 * request head, records it and sends the answer. The mutex guards the lists of sockets, threads
 * and heads, while the stop flag and the counters are atomic. Threads can block in socket calls,
 * so ending them takes a shutdown of their sockets as well as the flag.
 */
#include "integration/support/hostile_peer.h"

#include "integration/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qs::testing {

HostilePeer::HostilePeer(Options options) : options_(std::move(options)) {
    fd_ = BindLoopback(port_);
    ::listen(fd_, 16);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HostilePeer::~HostilePeer() {
    // The acceptor is joined first, so neither list can grow afterwards. The lock is released
    // before the connection threads are joined, because answer() takes it too and would otherwise
    // deadlock.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int c : sockets_) ::shutdown(c, SHUT_RDWR);
    }
    for (std::thread& t : connections_)
        if (t.joinable()) t.join();
    // Closed only after the joins, so no thread can still use a descriptor number that the system
    // has handed out again.
    for (int c : sockets_) ::close(c);
    ::close(fd_);
}

std::string HostilePeer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<std::string> HostilePeer::heads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
}

void HostilePeer::acceptLoop() {
    while (!stop_) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(c);
        connections_.emplace_back([this, c] { answer(c); });
    }
}

void HostilePeer::answer(int c) {
    // The request's head (its body, if any, is left unread).
    std::string head;
    char buf[4096];
    // The cap is tested before each read, so a head without a blank line ends at 65535 + 4096 =
    // 69631 bytes at most.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heads_.push_back(head.substr(0, head.find("\r\n\r\n")));
    }
    ++requests_;

    auto put = [&](const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error instead of a SIGPIPE that would end the test program.
            const ssize_t n = ::send(c, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    const std::string chunk(65536, 'x');
    switch (options_.behaviour) {
        case Behaviour::Endless:
            if (!put("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n0\r\n")) return;
            while (!stop_ && put(chunk)) sent_ += chunk.size();
            return;
        case Behaviour::Announces:
            if (!put("HTTP/1.0 200 OK\r\nContent-Length: 68719476736\r\n\r\n0\r\n")) return;
            while (!stop_ && put(chunk)) sent_ += chunk.size();
            return;
        case Behaviour::Trickle:
            if (!put("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n0\r\n")) return;
            // The flag is looked at between bytes, so the destructor may wait about 200 ms here.
            while (!stop_ && put("x")) {
                ++sent_;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            return;
        case Behaviour::Redirect:
            put("HTTP/1.0 307 Temporary Redirect\r\nLocation: " + options_.location +
                "\r\nContent-Length: 0\r\n\r\n");
            ::shutdown(c, SHUT_WR);
            return;
        case Behaviour::Fixed:
            if (put("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(options_.body.size()) +
                    "\r\n\r\n") &&
                put(options_.body))
                sent_ += options_.body.size();
            ::shutdown(c, SHUT_WR);
            return;
    }
}

}  // namespace qs::testing
