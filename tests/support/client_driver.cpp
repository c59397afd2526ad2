#include "client_driver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "files.h"

namespace fs = std::filesystem;

namespace {

const char* const window_title = "Cubequarrier v0.1.5";

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The pointers refer into args, so args must stay alive and unchanged until exec; the final null
// ends the list, as exec requires.
std::vector<char*> c_argv(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (std::string& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

int run_command(const std::vector<std::string>& argv, std::string* output) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<std::string> args = argv;
        std::vector<char*> cargs = c_argv(args);
        execvp(cargs[0], cargs.data());
        // Reached only when exec fails, which the caller then sees as exit code 127. _exit avoids
        // flushing stdio buffers copied from the parent.
        _exit(127);
    }
    // The parent must drop its own write end, or read would never report end of file. Draining the
    // pipe before waitpid keeps a child with much output from blocking on a full pipe.
    close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) out.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ClientRun::ClientRun(const std::string& config_ini, bool link_assets) {
    std::string pattern = (fs::temp_directory_path() / "cq_client_XXXXXX").string();
    if (mkdtemp(pattern.data())) dir_ = pattern;
    if (dir_.empty()) return;
    if (!config_ini.empty()) std::ofstream(dir_ + "/config.ini", std::ios::binary) << config_ini;
    fs::path resources = fs::path(CQ_BINARY_DIR) / "resources";
    std::error_code ec;
    if (link_assets && fs::is_directory(resources, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(resources, ec))
            fs::create_symlink(entry.path(), fs::path(dir_) / entry.path().filename(), ec);
    }
}

ClientRun::~ClientRun() {
    kill_now();
    if (!dir_.empty() && !getenv("CQ_KEEP_RUNS")) {
        std::error_code ec;
        // The linked assets survive this: remove_all deletes symlinks themselves, not what they
        // point to.
        fs::remove_all(dir_, ec);
    }
}

bool ClientRun::start(const std::vector<std::string>& args, const std::string& binary) {
    // pid_ stays positive until running() or kill_now() has reaped the child, so a restart is
    // refused until one of them has noticed the exit.
    if (dir_.empty() || pid_ > 0) return false;
    std::vector<std::string> argv = {binary.empty() ? std::string(CQ_BINARY_DIR) + "/cubequarrier" : binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string console_path = dir_ + "/console.txt";
    exit_code_ = -1;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        // Both streams share this one open file, so their output lands in the order it was
        // written.
        int out = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        std::vector<char*> cargs = c_argv(argv);
        // execv does no PATH lookup, and the directory has already changed, so a relative binary
        // path is resolved from dir_.
        execv(cargs[0], cargs.data());
        _exit(127);
    }
    return true;
}

bool ClientRun::start_connected(const std::string& address, bool wait_window) {
    if (!start({"-" + address})) return false;
    if (!wait_for_log("Connection to " + address + " successful", 60)) return false;
    return !wait_window || !wait_for_window().empty();
}

std::string ClientRun::console() const { return file_contents(dir_ + "/console.txt"); }

std::string ClientRun::log_file() const {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[32];
    strftime(name, sizeof name, "logs/%m-%d-%Y.log", &local);
    return file_contents(dir_ + "/" + name);
}

bool ClientRun::wait_for_log(const std::string& text, double timeout_seconds) {
    double end = now_seconds() + timeout_seconds;
    while (true) {
        if (console().find(text) != std::string::npos) return true;
        // The client may have printed the text and exited after the check above, so the console is
        // read once more.
        if (!running()) return console().find(text) != std::string::npos;
        if (now_seconds() > end) return false;
        pause_briefly();
    }
}

bool ClientRun::xdotool(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, out) == 0;
}

std::string ClientRun::wait_for_window(double timeout_seconds) {
    double end = now_seconds() + timeout_seconds;
    while (running() && now_seconds() <= end) {
        std::string out;
        if (xdotool({"search", "--onlyvisible", "--name", std::string("^") + window_title + "$"}, &out)) {
            std::istringstream lines(out);
            std::string id;
            // When several windows match, the first id listed is kept for all later input.
            if (lines >> id) {
                window_ = id;
                return window_;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

bool ClientRun::geometry(WindowGeometry* g) {
    std::string out;
    if (window_.empty() || !xdotool({"getwindowgeometry", "--shell", window_}, &out)) return false;
    *g = {-1, -1, -1, -1};
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // A line such as "WIDTH=800" splits into the key WIDTH and the value 800.
        int value = atoi(line.c_str() + eq + 1);
        if (key == "X") g->x = value;
        if (key == "Y") g->y = value;
        if (key == "WIDTH") g->width = value;
        if (key == "HEIGHT") g->height = value;
    }
    // Only the size decides success, since a window's position can be negative.
    return g->width >= 0 && g->height >= 0;
}

bool ClientRun::key(const std::string& keys) { return !window_.empty() && xdotool({"key", "--window", window_, keys}); }
bool ClientRun::key_down(const std::string& keys) {
    return !window_.empty() && xdotool({"keydown", "--window", window_, keys});
}
bool ClientRun::key_up(const std::string& keys) {
    return !window_.empty() && xdotool({"keyup", "--window", window_, keys});
}
bool ClientRun::type(const std::string& text) {
    return !window_.empty() && xdotool({"type", "--window", window_, text});
}
bool ClientRun::mouse_move(int x, int y) {
    return !window_.empty() &&
           xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
}
// No window is passed, so the click lands wherever the pointer is; call mouse_move first.
bool ClientRun::click(int button) { return !window_.empty() && xdotool({"click", std::to_string(button)}); }
bool ClientRun::mouse_down(int button) {
    return !window_.empty() && xdotool({"mousedown", std::to_string(button)});
}
bool ClientRun::mouse_up(int button) {
    return !window_.empty() && xdotool({"mouseup", std::to_string(button)});
}
// The "--" ends option parsing, so a negative offset such as -5 is not read as an option.
bool ClientRun::mouse_move_relative(int dx, int dy) {
    return !window_.empty() &&
           xdotool({"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
}

bool ClientRun::request_close() {
    if (window_.empty()) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window window = static_cast<Window>(strtoul(window_.c_str(), nullptr, 10));
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // Waits until the server has processed the request before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

bool ClientRun::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG makes this a poll: 0 means still running. A child can be reaped only once, so its
    // code is stored here and pid_ cleared, which keeps later calls from waiting on or signalling
    // a reused pid.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    // A client ended by SIGKILL (9) gives 137.
    if (r == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return false;
}

int ClientRun::wait_exit(double timeout_seconds) {
    double end = now_seconds() + timeout_seconds;
    while (running()) {
        if (now_seconds() > end) return -1;
        pause_briefly();
    }
    // Still holds the stored code when the client was reaped by an earlier call.
    return exit_code_;
}

bool ClientRun::send_signal(int signal_number) {
    return running() && ::kill(pid_, signal_number) == 0;
}

double ClientRun::memory_mib(bool peak) const {
    if (pid_ <= 0) return -1;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    const std::string key = peak ? "VmHWM:" : "VmRSS:";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return -1;
}

void ClientRun::kill_now() {
    // Checking first preserves the real exit code of a client that has already ended.
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_code_ = 128 + SIGKILL;
    pid_ = -1;
}
