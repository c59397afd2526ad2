// Join figures against a real cubequarrier-server over loopback. Run inside
// scripts/isolated (the server takes port 32887) and, for the client figure,
// under scripts/xvfb:
//   bench_join client [runs]   the real client joining: the end of its start-up
//                              ("Connecting to", where it takes over the
//                              connection it opened at once), the server done
//                              sending the map (its pacing), the map received
//                              and "map ready" (every chunk of the map
//                              uploaded), from the two consoles; under
//                              `taskset -c 0,1` for the 2-core figure
//   bench_join mass [runs]     32 scripted clients joining at once, each
//                              receiving the whole map: wall time until all
//                              hold it, and the server's CPU time in it
// Prints the figure of every run and their median, and the memory: the
// client's peak (VmHWM) when its map is ready, and the server's resident set
// before the clients come and its largest while they receive the map.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client_driver.h"
#include "server_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// CPU time (user + system) of this process's child cubequarrier-server, from
// /proc; -1 when there is none.
double server_cpu_ms() {
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    double out = -1;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string base = std::string("/proc/") + e->d_name;
        FILE* f = std::fopen((base + "/stat").c_str(), "r");
        if (!f) continue;
        char line[1024];
        size_t n = std::fread(line, 1, sizeof line - 1, f);
        std::fclose(f);
        line[n] = 0;
        // pid (comm) state ppid ... utime stime are fields 14 and 15.
        const char* close = std::strrchr(line, ')');
        if (!close || std::strstr(line, "(cubequarrier-se") == nullptr) continue;
        int ppid = 0;
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(close + 2, "%*c %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", &ppid, &utime,
                        &stime) != 3 || ppid != getpid())
            continue;
        out = double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    closedir(proc);
    return out;
}

// A field of /proc/PID/status in KiB, -1 when it cannot be read.
long status_kib(pid_t pid, const char* field) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

// Milliseconds from `t0` until each marker shows on the client's console
// (polled every 2 ms), -1 for one that never did.
struct ClientJoin {
    double connecting = -1, sent = -1, transferred = -1, ready = -1;
    int reported = -1;  // the client's own "map ready in %d ms"
    long peak_kib = -1;  // the client's VmHWM at "map ready"
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

bool run_client(const ServerRun& server, ClientJoin* out) {
    const char* const server_sent = "has the map (";
    size_t sent_before = count_of(server.console(), server_sent);
    ClientRun client;
    Clock::time_point t0 = Clock::now();
    if (!client.start({"-tqn://127.0.0.1:32887"})) return false;
    const std::pair<const char*, double*> markers[] = {
        {"Connecting to 127.0.0.1", &out->connecting},
        {"map data was ", &out->transferred},
        {"map ready in ", &out->ready},
    };
    while (out->ready < 0 && ms_since(t0) < 60000 && client.running()) {
        std::string console = client.console();
        for (const auto& m : markers)
            if (*m.second < 0 && console.find(m.first) != std::string::npos) *m.second = ms_since(t0);
        if (out->sent < 0 && count_of(server.console(), server_sent) > sent_before) out->sent = ms_since(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string console = client.console();
    size_t at = console.find("map ready in ");
    if (at != std::string::npos) out->reported = std::atoi(console.c_str() + at + 13);
    out->peak_kib = status_kib(client.pid(), "VmHWM:");
    client.request_close();
    client.wait_exit(10);
    return out->ready >= 0;
}

int bench_client(int runs) {
    ServerRun server;
    if (!server.start({})) {
        std::fprintf(stderr, "bench_join: the server did not start\n");
        return 1;
    }
    std::vector<double> connecting, sent, transferred, ready, reported, peak;
    std::printf("%-4s %12s %12s %12s %12s %14s %12s\n", "run", "connecting", "map sent", "map received",
                "map ready", "client says", "client peak");
    for (int i = 0; i < runs; i++) {
        ClientJoin j;
        if (!run_client(server, &j)) {
            std::fprintf(stderr, "bench_join: run %d did not reach \"map ready\"\n", i + 1);
            return 1;
        }
        std::printf("%-4d %9.0f ms %9.0f ms %9.0f ms %9.0f ms %11d ms %8.1f MiB\n", i + 1, j.connecting, j.sent,
                    j.transferred, j.ready, j.reported, (double)j.peak_kib / 1024.0);
        connecting.push_back(j.connecting);
        sent.push_back(j.sent);
        transferred.push_back(j.transferred);
        ready.push_back(j.ready);
        reported.push_back(j.reported);
        peak.push_back((double)j.peak_kib / 1024.0);
    }
    std::printf("%-4s %9.0f ms %9.0f ms %9.0f ms %9.0f ms %11.0f ms %8.1f MiB\n", "med", median(connecting),
                median(sent), median(transferred), median(ready), median(reported), median(peak));
    std::printf("(times from the client's start: \"connecting\" is the end of its start-up, \"map sent\"\n"
                " the server's last map piece, \"map received\" the state data handled; \"client says\"\n"
                " counts from the connection's start)\n");
    return 0;
}

int bench_mass(int runs, int clients) {
    std::vector<double> walls, cpus, rss_peaks;
    for (int run = 0; run < runs; run++) {
        double wall = 0, cpu = 0;
        long rss_before = -1, rss_most = -1;
        int ok = 0;
        {
            ServerRun server;
            if (!server.start({"--max-players", std::to_string(clients)})) {
                std::fprintf(stderr, "bench_join: the server did not start\n");
                return 1;
            }
            std::vector<TestClient> all(clients);
            std::vector<int> done(clients, 0);
            double cpu0 = server_cpu_ms();
            rss_before = status_kib(server.pid(), "VmRSS:");
            Clock::time_point t0 = Clock::now();
            std::vector<std::thread> threads;
            for (int i = 0; i < clients; i++)
                threads.emplace_back([&, i] { done[i] = all[i].connect() && all[i].load_map(false); });
            std::atomic<int> finished{0};
            std::thread sampler([&] {
                while (finished.load() == 0) {
                    rss_most = std::max(rss_most, status_kib(server.pid(), "VmRSS:"));
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
            for (std::thread& t : threads) t.join();
            finished = 1;
            sampler.join();
            wall = ms_since(t0);
            cpu = server_cpu_ms() - cpu0;
            for (int d : done) ok += d;
            server.stop();
        }
        std::printf("run %d: %d of %d clients hold the map after %.0f ms; server CPU %.0f ms meanwhile; "
                    "server resident %.1f MiB before, at most %.1f MiB meanwhile\n",
                    run + 1, ok, clients, wall, cpu, (double)rss_before / 1024.0, (double)rss_most / 1024.0);
        if (ok != clients) return 1;
        walls.push_back(wall);
        cpus.push_back(cpu);
        rss_peaks.push_back((double)rss_most / 1024.0);
    }
    std::printf("median: %.0f ms wall, server CPU %.0f ms, server resident at most %.1f MiB\n", median(walls),
                median(cpus), median(rss_peaks));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (std::strcmp(mode, "client") == 0) return bench_client(runs);
    if (std::strcmp(mode, "mass") == 0) return bench_mass(runs, 32);
    std::fprintf(stderr, "usage: bench_join client|mass [runs]\n");
    return 2;
}
