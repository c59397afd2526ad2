// Scripted loopback services for the browser's tests: a TCP service that
// answers one HTTP request with fixed pieces, and a UDP server that records
// datagrams and answers each with a fixed reply. Each runs on a thread of its
// own and stops when destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Accepts connections one after another; for each, reads the request up to
// its empty line, sends the pieces (those of the request's path in `routes`,
// when there) with a short pause between them and closes (or, with `hold`,
// keeps the connection open without a word).
struct HttpService {
    int listener = -1;
    int port = 0;
    std::vector<std::string> pieces;
    std::map<std::string, std::vector<std::string>> routes;
    bool hold = false;
    std::mutex lock;
    std::vector<std::string> requests;
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit HttpService(std::vector<std::string> send, bool keep_silent = false,
                         std::map<std::string, std::vector<std::string>> by_path = {})
        : pieces(std::move(send)), routes(std::move(by_path)), hold(keep_silent) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 8);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~HttpService() {
        stop = true;
        thread.join();
        close(listener);
    }
    void serve() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(listener, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0) break;
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            {
                std::lock_guard g(lock);
                requests.push_back(request);
            }
            const std::vector<std::string>* answer = &pieces;
            size_t path_start = request.find(' ');
            if (path_start != std::string::npos) {
                size_t path_end = request.find(' ', path_start + 1);
                auto route = routes.find(request.substr(path_start + 1, path_end - path_start - 1));
                if (route != routes.end()) answer = &route->second;
            }
            for (const std::string& piece : *answer) {
                send(c, piece.data(), piece.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            while (hold && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            close(c);
        }
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string url(const std::string& path) const { return base() + path; }
    std::vector<std::string> seen() {
        std::lock_guard g(lock);
        return requests;
    }
};

// A UDP socket bound on loopback (or on every address, to hear broadcasts)
// that records what it receives and answers with a fixed reply, if any. Each
// datagram is recorded with the kernel's receive time stamp, which on
// loopback is taken while the sender is still in its send call: the times
// are those of the sends, however late this thread gets to run.
struct UdpServer {
    using Clock = std::chrono::system_clock;  // the kernel stamps wall-clock time
    int fd = -1;
    int port = 0;
    std::string reply;
    std::mutex lock;
    std::vector<std::pair<std::string, Clock::time_point>> received;
    std::vector<Clock::time_point> replied;  // when each reply left
    sockaddr_in last_from{};
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit UdpServer(std::string answer, int bind_port = 0, bool any = false) : reply(std::move(answer)) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(bind_port));
        a.sin_addr.s_addr = any ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
        bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~UdpServer() {
        stop = true;
        thread.join();
        close(fd);
    }
    bool bound = false;
    void serve() {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[2048];
            sockaddr_in from{};
            iovec io{buf, sizeof buf};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr m{};
            m.msg_name = &from;
            m.msg_namelen = sizeof from;
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            ssize_t n = recvmsg(fd, &m, 0);
            if (n < 0) continue;
            socklen_t len = m.msg_namelen;
            Clock::time_point at = Clock::now();
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t;
                    memcpy(&t, CMSG_DATA(c), sizeof t);
                    at = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
                }
            }
            std::lock_guard g(lock);
            received.emplace_back(std::string(buf, size_t(n)), at);
            last_from = from;
            if (!reply.empty()) {
                sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
                replied.push_back(Clock::now());
            }
        }
    }
    // Sends a datagram from this socket to a loopback port.
    void send_to(int to_port, const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(to_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Sends a datagram to whoever sent the last one.
    void send_again(const std::string& text) {
        std::lock_guard g(lock);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&last_from), sizeof last_from);
    }
    std::vector<std::pair<std::string, Clock::time_point>> seen() {
        std::lock_guard g(lock);
        return received;
    }
    std::vector<Clock::time_point> replies() {
        std::lock_guard g(lock);
        return replied;
    }
    std::string identifier() const { return "tqn://127.0.0.1:" + std::to_string(port); }
};
