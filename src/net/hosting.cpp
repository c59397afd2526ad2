/*
 * Runs a server program as a child process and follows it through a small state machine held in
 * file-level variables. hosting_start builds the arguments, forks and executes the program;
 * hosting_update then has to be called repeatedly, since it alone sends the pings, reads the
 * replies and notices an exit or a timeout. hosting_stop ends the child and collects it, and is
 * also used by hosting_start and by the timeout. Failures go through one helper that stores the
 * reason and returns to idle. Nothing here is locked, so all calls belong on one thread.
 */
#include "net/hosting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "base/assets.h"
#include "base/log.h"

namespace {

constexpr double PING_INTERVAL = 0.25;  // seconds between two "HELLO"
constexpr double STOP_GRACE = 3.0;      // seconds from SIGTERM to SIGKILL

// Process id of the server, -1 when there is none to collect. It is cleared as soon as the process
// is collected, because the kernel may then give the number to another process and a later kill
// would hit that one.
pid_t child = -1;
HostState state = HOST_IDLE;
int port = 0;
int probe = -1;  // UDP socket of the ping
// Both are in now() seconds; a negative last_ping means none was sent yet, so the first update
// pings without waiting for the interval.
double started = 0, last_ping = -1;
std::string error;
std::string log_path;  // the server's log file and its size when it started
off_t log_start = 0;

// The steady clock keeps the timeouts right when the system time is changed.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool is_file(const std::string& path, bool executable) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return !executable || access(path.c_str(), X_OK) == 0;
}

std::string first_file(const std::vector<std::string>& candidates, bool executable) {
    for (const std::string& c : candidates)
        if (is_file(c, executable)) return c;
    return "";
}

void close_probe() {
    if (probe >= 0) close(probe);
    probe = -1;
}

// The socket must be non-blocking: ping_answered reads until recvfrom fails, which would otherwise
// stall the caller until a packet came.
bool open_probe() {
    probe = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return probe >= 0;
}

void send_ping() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(probe, "HELLO", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Whether a "HI" (alone or followed by a zero byte) came back from the port.
bool ping_answered() {
    unsigned char buffer[64];
    for (;;) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        ssize_t n = recvfrom(probe, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) return false;
        // Any local program can send to this socket, so datagrams from another port are skipped
        // and the reading goes on.
        if (ntohs(from.sin_port) != port) continue;
        if ((n == 2 || (n == 3 && buffer[2] == 0)) && buffer[0] == 'H' && buffer[1] == 'I') return true;
    }
}

// Collects the child when it has ended; true when it has.
bool child_ended(int* status) {
    // With no child the answer is true and status stays untouched, so callers set it beforehand.
    if (child < 0) return true;
    pid_t r = waitpid(child, status, WNOHANG);
    if (r == 0) return false;
    // Reached for a collected child and also when waitpid fails, as there is nothing left to wait
    // for in either case.
    child = -1;
    return true;
}

// What the server said about its exit in its log since it started: its first
// error line (or complaint about its options), else its first line; at most
// 160 bytes.
std::string reason_from_log() {
    if (log_path.empty()) return "";
    int fd = open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    // Only the first 4096 bytes written since the start are searched.
    std::string text(4096, '\0');
    ssize_t n = pread(fd, text.data(), text.size(), log_start);
    close(fd);
    if (n <= 0) return "";
    text.resize(size_t(n));
    std::string first, chosen;
    size_t at = 0;
    while (at < text.size() && chosen.empty()) {
        size_t eol = text.find('\n', at);
        std::string line = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        at = eol == std::string::npos ? text.size() : eol + 1;
        if (line.empty()) continue;
        if (first.empty()) first = line;
        if (line.find(" ERROR ") != std::string::npos || line.find(" FATAL ") != std::string::npos ||
            line.rfind("cubequarrier-server:", 0) == 0)
            chosen = line;
    }
    std::string said = chosen.empty() ? first : chosen;
    // A log line's time, level and place are not the reason.
    size_t place = said.find(": ");
    // Cuts after the first colon and space, but only on lines that begin like a clock time.
    // "12:34:56 ERROR net.cpp:40: port in use" becomes "port in use", while a line starting with
    // the program's name stays whole.
    if (said.size() > 9 && said[2] == ':' && said[5] == ':' && place != std::string::npos) said = said.substr(place + 2);
    if (said.size() > 160) said.resize(160);
    // The cast matters where char is signed: bytes of UTF-8 text would be negative there and be
    // blanked as control characters.
    for (char& c : said)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return said;
}

std::string describe_exit(int status) {
    char text[96];
    if (WIFEXITED(status))
        std::snprintf(text, sizeof text, "the server exited with code %i", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::snprintf(text, sizeof text, "the server was ended by signal %i", WTERMSIG(status));
    else
        std::snprintf(text, sizeof text, "the server ended");
    std::string said = reason_from_log();
    return said.empty() ? text : std::string(text) + ": " + said;
}

// Does not touch the child, so it may only be called once none is running: before or at a failed
// fork, after child_ended, or after hosting_stop.
void fail(const std::string& why) {
    error = why;
    state = HOST_IDLE;
    close_probe();
    log_error("Could not host the game: %s", why.c_str());
}

// The day's server log, opened for appending (-1 when it cannot be).
int open_server_log(std::string* name) {
    // The result is ignored because the folder usually exists already; if it cannot be made, the
    // open below fails and gives -1.
    mkdir("logs", 0755);
    time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    char path[64];
    strftime(path, sizeof path, "logs/server-%m-%d-%Y.log", &local);
    *name = path;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

}  // namespace

std::string hosting_server_program() {
    std::string dir = assets_executable_dir();
    return first_file({dir + "/cubequarrier-server", dir + "/server/cubequarrier-server"}, true);
}

std::string hosting_demo_map() {
    std::string dir = assets_executable_dir();
    return first_file({dir + "/demo.vxl", assets_installed_dir(dir) + "/demo.vxl"}, false);
}

std::vector<std::string> hosting_arguments(const HostOptions& o) {
    std::vector<std::string> args;
    if (!o.map_path.empty()) {
        args.insert(args.end(), {"--map", o.map_path});
    } else {
        args.insert(args.end(), {"--seed", std::to_string(o.seed)});
    }
    args.insert(args.end(), {"--mode", o.mode == 1 ? "tc" : "ctf"});
    int max_players = std::clamp(o.max_players, 1, 32);
    args.insert(args.end(), {"--max-players", std::to_string(max_players)});
    args.insert(args.end(), {"--port", std::to_string(std::clamp(o.port, 1, 65535))});
    if (!o.name.empty()) args.insert(args.end(), {"--name", o.name});
    // Bounded by the clamped player limit, not the requested one: 7 bots with max_players 0 give a
    // limit of 1 and so 1 bot.
    int bots = std::clamp(o.bots, 0, max_players);
    if (bots > 0) {
        args.insert(args.end(), {"--bots", std::to_string(bots)});
        args.insert(args.end(), {"--bot-skill", std::to_string(std::clamp(o.bot_skill, 1, 5))});
    }
    return args;
}

bool hosting_start(const HostOptions& options, const std::string& program_in) {
    hosting_stop();
    error.clear();
    std::string program = program_in.empty() ? hosting_server_program() : program_in;
    if (program.empty()) {
        fail("no cubequarrier-server beside " + assets_executable_dir() + "/cubequarrier");
        return false;
    }
    if (access(program.c_str(), X_OK) != 0) {
        fail("cannot run " + program + ": " + std::strerror(errno));
        return false;
    }
    std::vector<std::string> args = hosting_arguments(options);
    // The pointers refer into program and args, which must not change before execv. The array is
    // built ahead of the fork because allocating in the child could deadlock on a lock another
    // thread held.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::string log_name;
    int log = open_server_log(&log_name);
    log_path = log >= 0 ? log_name : "";
    struct stat info;
    // The day's file may hold output of earlier servers. Its size is taken before the fork, so
    // everything this server writes lies at or after log_start.
    log_start = log >= 0 && fstat(log, &info) == 0 ? info.st_size : 0;
    int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Opened before the fork, so that a failure here leaves no process to clean up.
    if (!open_probe()) {
        if (log >= 0) close(log);
        if (null_in >= 0) close(null_in);
        fail(std::string("no socket for the ping: ") + std::strerror(errno));
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal is not sent for a parent that ended before prctl ran; a changed parent
        // id reveals that case.
        if (getppid() != parent) _exit(127);  // the client ended already
        // The signal mask survives exec. With SIGTERM blocked, the server would never react to
        // hosting_stop and would have to be killed.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        // The copies made by dup2 lack the close-on-exec flag, so they stay open in the server
        // although the originals do not.
        if (null_in >= 0) dup2(null_in, STDIN_FILENO);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        // The client's own sockets and files stay with the client.
        close_range(3, ~0U, 0);
        execv(argv[0], argv.data());
        // Reached only when execv fails. The parent has already returned true by then and learns
        // of it in hosting_update as exit code 127. _exit skips the exit handlers and destructors
        // copied from the client.
        _exit(127);
    }
    // Saved first, since the close calls may overwrite errno.
    int fork_errno = errno;
    if (log >= 0) close(log);
    if (null_in >= 0) close(null_in);
    if (pid < 0) {
        fail(std::string("could not start ") + program + ": " + std::strerror(fork_errno));
        return false;
    }
    child = pid;
    // The same clamp as in hosting_arguments, so the pings go to the port the server was told to
    // use.
    port = std::clamp(options.port, 1, 65535);
    state = HOST_STARTING;
    started = now();
    last_ping = -1;
    std::string line = program;
    for (const std::string& a : args) line += " " + a;
    log_info("Hosting a game: %s (log: %s)", line.c_str(), log_name.empty() ? "none" : log_name.c_str());
    return true;
}

HostState hosting_update(double timeout) {
    if (state == HOST_IDLE) return state;
    int status = 0;
    // Checked in the ready state too, so a server that ends during the game also returns the state
    // to idle with a reason.
    if (child_ended(&status)) {
        fail(describe_exit(status));
        return state;
    }
    if (state != HOST_STARTING) return state;
    if (ping_answered()) {
        state = HOST_READY;
        close_probe();
        log_info("The hosted server answers on port %i", port);
        return state;
    }
    double t = now();
    if (t - started > timeout) {
        // Stops first, since fail leaves the child alone. This can block for up to STOP_GRACE
        // seconds.
        hosting_stop();
        fail("the server did not answer within " + std::to_string(int(timeout)) + " s");
        return state;
    }
    if (last_ping < 0 || t - last_ping >= PING_INTERVAL) {
        send_ping();
        last_ping = t;
    }
    return state;
}

HostState hosting_state() { return state; }

std::string hosting_address() { return "tqn://127.0.0.1:" + std::to_string(port); }

const std::string& hosting_error() { return error; }

void hosting_stop() {
    close_probe();
    if (child < 0) {
        if (state != HOST_IDLE) state = HOST_IDLE;
        return;
    }
    kill(child, SIGTERM);
    int status = 0;
    double deadline = now() + STOP_GRACE;
    while (!child_ended(&status) && now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // child_ended sets child to -1, so a value still set means the grace period ran out. SIGKILL
    // cannot be caught or ignored, which is why the wait below may block.
    if (child >= 0) {
        log_warn("The hosted server did not end within %.0f s of SIGTERM; killing it", STOP_GRACE);
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        child = -1;
    }
    state = HOST_IDLE;
    log_info("Stopped the hosted server");
}
