// cubequarrier-lists: serves the server list, the newest version and the news
// to the server browser, and lists the game servers that register with it.
//   cubequarrier-lists [--config FILE] [--dir DIR] [--port N] [--bind ADDRESS] [--expire SECONDS]
// Files in DIR: serverlist.json (fixed servers, a JSON array), version.txt
// (the newest client version), news.json (a JSON array of news items). The
// TCP port answers HTTP; the UDP port of the same number takes heartbeats.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "base/options_file.h"
#include "lists.h"

namespace {

// Connections beyond this are accepted and closed at once.
constexpr int MAX_CLIENTS = 64;
constexpr double CLIENT_TIMEOUT = 5.0;  // seconds a connection may take

// The signal handlers only set these flags; the main loop acts on them between rounds, so no
// reload runs inside a handler.
volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t reload_requested = 0;

// The initial values are the defaults. Each parse starts from a fresh Options, so a key removed
// from the options file falls back to its default on reload.
struct Options {
    std::string dir = ".";
    int port = 8080;
    std::string bind;
    double expire = 45.0;
    std::string config_path;  // --config FILE; empty: none
};

// One HTTP connection. `in` collects the request until `answered` is set; then `out` is written,
// with `sent` counting the bytes already gone. `deadline` is a point on the now_seconds() clock.
struct Client {
    int fd;
    std::string in;
    std::string out;
    size_t sent;
    double deadline;
    bool answered;
};

// A steady clock: setting the system time neither expires servers nor cuts off connections. Only
// differences between two readings mean anything.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One option. `set` returns false for a bad value and then leaves the Options unchanged.
struct OptionSpec {
    const char* name;  // "--NAME" on the command line, "NAME = ..." in the options file
    const char* value;
    const char* help;
    bool (*set)(Options* o, const char* value);
};

// The command line, the options file and the help text all read this table, so a new row shows up
// in all three.
const OptionSpec option_table[] = {
    {"dir", "DIR", "directory with serverlist.json, version.txt, news.json (default .)",
     [](Options* o, const char* v) {
         if (!*v) return false;
         o->dir = v;
         return true;
     }},
    {"port", "N", "TCP port for HTTP and UDP port for heartbeats (default 8080)",
     [](Options* o, const char* v) {
         char* end = nullptr;
         long p = strtol(v, &end, 10);
         // *v catches an empty value and *end trailing text such as "80x". Numbers too big for a
         // long come back clamped, so the range check refuses them too.
         if (!*v || *end || p < 1 || p > 65535) return false;
         o->port = int(p);
         return true;
     }},
    {"bind", "ADDRESS", "IPv4 address to listen on (default all)",
     [](Options* o, const char* v) {
         // Any text is taken here; make_address() decides at startup whether it is an IPv4
         // address.
         o->bind = v;
         return true;
     }},
    {"expire", "SECONDS", "drop a registered server after this long without a heartbeat (default 45)",
     [](Options* o, const char* v) {
         char* end = nullptr;
         double s = strtod(v, &end);
         // Written as !(s > 0) so that "nan", which strtod() accepts, is refused as well; "inf"
         // fails the upper limit of one day.
         if (!*v || *end || !(s > 0) || s > 86400) return false;
         o->expire = s;
         return true;
     }},
};

const OptionSpec* find_option(const std::string& name) {
    for (const OptionSpec& spec : option_table)
        if (name == spec.name) return &spec;
    return nullptr;
}

void usage(FILE* to) {
    fprintf(to, "usage: cubequarrier-lists [options]\n");
    for (const OptionSpec& spec : option_table) {
        std::string left = std::string("--") + spec.name + " " + spec.value;
        fprintf(to, "  %-19s %s\n", left.c_str(), spec.help);
    }
    fprintf(to,
            "  --config FILE       read options from FILE first: one \"key = value\" a line, the keys\n"
            "                      being the option names above without \"--\"; options on the\n"
            "                      command line win; SIGHUP reads it again\n"
            "  --version           print the version\n"
            "  --help              show this text\n");
}

// 1: run, 0: --help or --version printed, -1: an error (in `error`). The
// --config file first, then the command line over it.
int parse_options(int argc, char** argv, Options* o, std::string* error) {
    *o = Options{};
    // A first pass that only looks for --help, --version and the options file, since the file has
    // to be applied before the other arguments. It steps over option values, so in "--dir --help"
    // the second word is a directory name.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--version") {
            printf("cubequarrier-lists %s\n", CQ_VERSION);
            return 0;
        }
        if (a == "--config" && i + 1 < argc) o->config_path = argv[i + 1];
        if (i + 1 < argc && (a == "--config" || (a.size() > 2 && find_option(a.substr(2))))) i++;
    }
    if (!o->config_path.empty()) {
        std::vector<OptionsFileEntry> entries;
        if (!options_file_read(o->config_path, &entries, error)) return -1;
        for (const OptionsFileEntry& e : entries) {
            // "config" is not in the table, so an options file can't name another one: the key is
            // reported as unknown.
            const OptionSpec* spec = find_option(e.key);
            std::string where = o->config_path + ":" + std::to_string(e.line) + ": ";
            if (!spec) {
                *error = where + "unknown key '" + e.key + "'";
                return -1;
            }
            if (!spec->set(o, e.value.c_str())) {
                *error = where + "bad value for " + e.key + ": '" + e.value + "'";
                return -1;
            }
        }
    }
    // The second pass goes in pairs, as each option that gets this far takes a value. It runs
    // after the file, so its values overwrite those from the file.
    for (int i = 1; i < argc; i += 2) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--config" && v) continue;
        const OptionSpec* spec = a.size() > 2 && a.compare(0, 2, "--") == 0 ? find_option(a.substr(2)) : nullptr;
        if (!spec) {
            *error = "unknown option '" + a + "'";
            return -1;
        }
        if (!v || !spec->set(o, v)) {
            *error = "bad or missing value for " + a;
            return -1;
        }
    }
    return 1;
}

// A file of the directory, or "" (with `found` false) when it is missing or
// too large.
std::string read_file(const Options& o, const char* name, bool* found) {
    std::string path = o.dir + "/" + name;
    size_t size = 0;
    uint8_t* data = file_try_load(path.c_str(), &size);
    *found = data && size <= LISTS_MAX_FILE;
    // `data` may be null here. The text is copied out before the buffer is freed, and free()
    // ignores a null pointer.
    std::string text = *found ? std::string(reinterpret_cast<char*>(data), size) : std::string();
    if (data && !*found) log_warn("%s is larger than %zu bytes; not served", path.c_str(), LISTS_MAX_FILE);
    free(data);
    return text;
}

// Files are read anew for each request, so an edited file is served without a reload.
std::string answer(const Options& o, const ListsRegistry& registry, const std::string& path) {
    bool found = false;
    if (path == "/serverlist.json") {
        // `found` is not looked at: without the file the text is empty, and the answer is still a
        // 200 with the verified registered servers.
        std::string fixed = read_file(o, "serverlist.json", &found);
        return lists_response(200, "OK", "application/json", lists_serverlist(registry, fixed));
    }
    // The request path is only compared with fixed names and never becomes part of a file name.
    const char* file = path == "/cq/version/" ? "version.txt" : path == "/cq/news/" ? "news.json" : nullptr;
    if (file) {
        std::string body = read_file(o, file, &found);
        if (found)
            return lists_response(200, "OK", path == "/cq/news/" ? "application/json" : "text/plain", body);
    }
    return lists_response(404, "Not Found", "text/plain", "not found\n");
}

bool make_address(const Options& o, sockaddr_in* a) {
    *a = sockaddr_in{};
    a->sin_family = AF_INET;
    a->sin_port = htons(uint16_t(o.port));
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    // inet_pton() returns 1 only for a valid dotted address. With an empty `bind` it isn't called
    // and INADDR_ANY stays.
    return o.bind.empty() || inet_pton(AF_INET, o.bind.c_str(), &a->sin_addr) == 1;
}

// One thread serves all sockets, so none may block. The accept and receive loops also rely on this
// to end once nothing is waiting.
void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The registry key, made from the sender's address and port. A "HI" therefore counts only when it
// comes from the same address and port as the registration.
std::string identifier_of(const sockaddr_in& from) {
    char host[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
    return "tqn://" + std::string(host) + ":" + std::to_string(ntohs(from.sin_port));
}

// A new server's registration is answered with "HELLO"; its "HI" then marks it verified, which
// puts it on the list. Later heartbeats only refresh the entry and the time.
void on_datagram(int udp, ListsRegistry* registry, const uint8_t* data, size_t n, const sockaddr_in& from,
                 double now) {
    std::string id = identifier_of(from);
    if (n >= 2 && data[0] == 'H' && data[1] == 'I') {
        auto it = registry->servers.find(id);
        // A "HI" from an unknown address is ignored, and a repeated one isn't logged again.
        if (it != registry->servers.end() && !it->second.verified) {
            lists_verify(registry, id);
            log_info("listed %s (\"%s\")", id.c_str(), it->second.entry.value("name", "").c_str());
        }
        return;
    }
    nlohmann::json entry;
    switch (lists_read_heartbeat(data, n, id, &entry)) {
    case HEARTBEAT_REGISTER:
        if (lists_register(registry, id, entry, now)) {
            // Listed only once a game server answers at that address.
            sendto(udp, "HELLO", 5, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        }
        break;
    case HEARTBEAT_UNREGISTER:
        if (registry->servers.count(id)) log_info("%s left the list", id.c_str());
        lists_unregister(registry, id);
        break;
    default: break;
    }
}

// SIGHUP: the options file and the command line again. The directory and
// the expiry apply at once; the sockets stay as they are.
void reload_options(int argc, char** argv, Options* o, ListsRegistry* registry) {
    // Parsed into a separate object, so an error in the file leaves the running options as they
    // were.
    Options next;
    std::string error;
    if (parse_options(argc, argv, &next, &error) != 1) {
        log_error("options not read again: %s", error.c_str());
        return;
    }
    if (next.port != o->port || next.bind != o->bind) log_warn("port and bind keep their values until a restart");
    // Keeps the options in step with the open sockets; the next reload compares against the values
    // really in use.
    next.port = o->port;
    next.bind = o->bind;
    *o = next;
    // The registry holds its own copy of the expiry, which lists_expire() reads.
    registry->expire_seconds = o->expire;
    log_info("options read again: serving %s, expiry %g s", o->dir.c_str(), o->expire);
}

}  // namespace

// Exits with 0 after a normal stop, --help or --version, 1 when the sockets can't be set up, and 2
// for bad options or a bad bind address.
int main(int argc, char** argv) {
    log_set_level(LOG_INFO);
    Options o;
    std::string error;
    int parsed = parse_options(argc, argv, &o, &error);
    if (parsed == 0) return 0;
    if (parsed < 0) {
        fprintf(stderr, "cubequarrier-lists: %s\n", error.c_str());
        usage(stderr);
        return 2;
    }
    signal(SIGINT, [](int) { stop_requested = 1; });
    signal(SIGTERM, [](int) { stop_requested = 1; });
    signal(SIGHUP, [](int) { reload_requested = 1; });
    signal(SIGPIPE, SIG_IGN);

    sockaddr_in address;
    if (!make_address(o, &address)) {
        log_error("bad bind address '%s'", o.bind.c_str());
        return 2;
    }
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    // Lets a restarted service bind the port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (tcp < 0 || udp < 0 || bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(tcp, 32) != 0 || bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log_error("cannot listen on port %d: %s", o.port, strerror(errno));
        return 1;
    }
    set_nonblocking(tcp);
    set_nonblocking(udp);
    ListsRegistry registry;
    registry.expire_seconds = o.expire;
    log_info("list service on port %d serving %s", o.port, o.dir.c_str());

    std::vector<Client> clients;
    while (!stop_requested) {
        if (reload_requested) {
            // Cleared before the reload, so a SIGHUP that arrives during it causes another one in
            // the next round.
            reload_requested = 0;
            reload_options(argc, argv, &o, &registry);
        }
        // Rebuilt each round because clients come and go; the two listening sockets stay at
        // indexes 0 and 1. A client waits for input until it is answered, then for room to write.
        std::vector<pollfd> fds = {{tcp, POLLIN, 0}, {udp, POLLIN, 0}};
        for (const Client& c : clients) fds.push_back({c.fd, short(c.answered ? POLLOUT : POLLIN), 0});
        // The 250 ms limit makes the loop check deadlines, expiry and the signal flags even when
        // no traffic arrives.
        poll(fds.data(), fds.size(), 250);
        double now = now_seconds();

        if (fds[0].revents & POLLIN) {
            int fd;
            while ((fd = accept(tcp, nullptr, nullptr)) >= 0) {
                if (clients.size() >= size_t(MAX_CLIENTS)) {
                    close(fd);
                    continue;
                }
                set_nonblocking(fd);
                // The deadline covers the whole exchange, request and response, and is not
                // extended by progress.
                clients.push_back({fd, {}, {}, 0, now + CLIENT_TIMEOUT, false});
            }
        }
        // At most 64 datagrams a round, so that a stream of them can't hold up the HTTP clients.
        for (int i = 0; i < 64; i++) {
            uint8_t data[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(udp, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            on_datagram(udp, &registry, data, size_t(n), from, now);
        }
        // Runs after the datagrams are read, so a heartbeat already waiting renews its server
        // before the check.
        lists_expire(&registry, now);

        for (size_t i = 0; i < clients.size();) {
            Client& c = clients[i];
            bool done = now > c.deadline;
            if (!done && !c.answered) {
                char buf[4096];
                ssize_t n = recv(c.fd, buf, sizeof buf, 0);
                // Zero means the peer closed its side; EAGAIN only means no data yet, and the
                // client is kept.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) done = true;
                if (n > 0) c.in.append(buf, size_t(n));
                std::string path;
                // Parses the whole buffer again after each read. `in` stays bounded: an unfinished
                // head over LISTS_MAX_REQUEST gives -1, so it holds at most 8192 bytes before a
                // read and 12288 after it.
                int r = lists_parse_request(c.in.data(), c.in.size(), &path);
                if (r != 0) {
                    c.out = r > 0 ? answer(o, registry, path)
                                  : lists_response(400, "Bad Request", "text/plain", "bad request\n");
                    c.answered = true;
                }
            }
            // Not an else branch: a fresh answer is sent in the same round. What the socket
            // doesn't take goes out in later rounds, starting at `sent`.
            if (!done && c.answered) {
                ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0) c.sent += size_t(n);
                if (c.sent == c.out.size() || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) done = true;
            }
            if (done) {
                close(c.fd);
                // The last client takes the freed place. `i` stays, so the moved client gets its
                // turn in this round too; `c` must not be used after this.
                clients[i] = std::move(clients.back());
                clients.pop_back();
            } else {
                i++;
            }
        }
    }
    for (const Client& c : clients) close(c.fd);
    close(tcp);
    close(udp);
    log_info("list service stopped");
    return 0;
}
