// cubequarrier-server entry: options, signals, the game loop, clean exit.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/log.h"
#include "server/options.h"
#include "server/server.h"

// The options reader is handed only the output pointer, so main's arguments are kept here for it.
// They are set after the first parse succeeds.
static int saved_argc = 0;
static char** saved_argv = nullptr;

static void on_signal(int) {
    server_request_stop();
}

static void on_hangup(int) {
    server_request_reload();
}

// SIGHUP: the options file and the command line again, the command line
// still winning.
static bool read_options_again(ServerOptions* out) {
    std::string error;
    if (server_options_load(saved_argc, saved_argv, out, &error) == SERVER_OPTIONS_RUN) return true;
    log_error("options not read again: %s", error.c_str());
    return false;
}

int main(int argc, char** argv) {
    ServerOptions options;
    // Help and version end with 0 and bad options with 2, all before any handler is installed; a
    // failed start further down returns 1.
    switch (server_options_parse(argc, argv, &options)) {
    case SERVER_OPTIONS_HELP:
    case SERVER_OPTIONS_VERSION: return 0;
    case SERVER_OPTIONS_ERROR: return 2;
    case SERVER_OPTIONS_RUN: break;
    }
    saved_argc = argc;
    saved_argv = argv;
    log_set_level(LOG_INFO);
    srand((unsigned)time(nullptr));

    // Zeroed flags leave SA_RESTART off, so a blocking call can return early with EINTR when a
    // signal arrives.
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = on_hangup;
    sigaction(SIGHUP, &action, nullptr);
    // Writing to a connection the peer has closed would otherwise kill the process; ignored, the
    // write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (!options.config_path.empty()) server_set_options_reader(read_options_again);

    if (!server_init(options, true)) {
        log_error("server could not start");
        return 1;
    }
    server_run();
    return 0;
}
