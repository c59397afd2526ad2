// Drives the real client binary from a test: a fresh working directory of the
// test's own (config.ini, logs/, cache/ ..., the asset tree linked in), start
// with arguments, wait for log lines, find the window and send it keys, mouse
// input and a close request through xdotool and Xlib, and collect the exit
// code. Used by the GL and network tests, which run under xvfb-run (DISPLAY is
// set) inside scripts/isolated. One ClientRun per client process; not
// thread-safe.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct WindowGeometry {
    int x, y, width, height;
};

class ClientRun {
public:
    // Makes a fresh working directory; `config_ini` (when not empty) becomes
    // its config.ini. With `link_assets`, ${CQ_BINARY_DIR}/resources, when it
    // exists, is linked in as png/, kv6/, wav/ and fonts/ beside the
    // executable would be.
    explicit ClientRun(const std::string& config_ini = "", bool link_assets = true);
    // Kills the client if it still runs and removes the directory (kept when
    // CQ_KEEP_RUNS is set in the environment).
    ~ClientRun();
    ClientRun(const ClientRun&) = delete;
    ClientRun& operator=(const ClientRun&) = delete;

    const std::string& dir() const { return dir_; }

    // Starts ${CQ_BINARY_DIR}/cubequarrier (or `binary`) with the arguments,
    // in the working directory, with stdin from /dev/null and stdout/stderr
    // captured. Returns false if the process could not be started.
    bool start(const std::vector<std::string>& args = {}, const std::string& binary = "");
    // Starts the client connecting to `address` ("tqn://host:port") from its
    // command line and waits up to a minute for "Connection to ADDRESS
    // successful", then, with `wait_window`, for the window. False when any
    // step fails (the console tells why).
    bool start_connected(const std::string& address, bool wait_window = true);

    // Everything the client wrote to standard error and standard output so far.
    std::string console() const;
    // The day's log file "logs/%m-%d-%Y.log" (written through line by line, so
    // it can be read while the client runs).
    std::string log_file() const;

    // Waits until `text` appears on the console; false on timeout or when the
    // client exited without printing it.
    bool wait_for_log(const std::string& text, double timeout_seconds = 30);

    // Waits for the client's window (titled "Cubequarrier v0.1.5") to be mapped;
    // returns its X window id as text, or "" on timeout.
    std::string wait_for_window(double timeout_seconds = 30);
    bool geometry(WindowGeometry* out);

    // xdotool key names ("Escape", "ctrl+v", "F5"), sent to the window.
    bool key(const std::string& keys);
    bool key_down(const std::string& keys);
    bool key_up(const std::string& keys);
    bool type(const std::string& text);
    // Moves the pointer to window-relative coordinates.
    bool mouse_move(int x, int y);
    // Button 1 left, 2 middle, 3 right, 4/5 wheel.
    bool click(int button);
    // Holds a button down and lets it go (a click is too short for a frame to
    // see it held).
    bool mouse_down(int button);
    bool mouse_up(int button);
    // Moves the pointer by (dx, dy) pixels from where it is.
    bool mouse_move_relative(int dx, int dy);

    // Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
    bool request_close();

    // Waits for the process to end; returns its exit code, 128 + signal when
    // killed by one, or -1 on timeout (the client keeps running).
    int wait_exit(double timeout_seconds = 30);
    bool running();
    // The client's process id, -1 before start.
    pid_t pid() const { return pid_; }
    void kill_now();
    // Sends the signal to the process without waiting (false when it is not running).
    bool send_signal(int signal_number);
    // The client's resident memory now and at its peak so far (VmRSS, VmHWM),
    // in MiB; -1 when it is not running.
    double memory_mib(bool peak = false) const;

private:
    bool xdotool(const std::vector<std::string>& args, std::string* out = nullptr);

    std::string dir_;
    std::string window_;
    pid_t pid_ = -1;
    int exit_code_ = -1;
};

// Runs a command to completion (argv[0] looked up on PATH), capturing standard
// output; returns the exit code, or -1 if it could not run.
int run_command(const std::vector<std::string>& argv, std::string* output = nullptr);
