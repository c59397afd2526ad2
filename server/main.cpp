// cubequarrier-server entry: options, signals, the game loop, clean exit.
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "app/log.h"
#include "server/options.h"
#include "server/server.h"

// This runs in signal context, so it does nothing but set the flag that server_run tests at the
// top of its loop; the clean-up happens there, outside the handler.
static void on_signal(int) {
    server_request_stop();
}

int main(int argc, char** argv) {
    ServerOptions options;
    switch (server_options_parse(argc, argv, &options)) {
    case SERVER_OPTIONS_HELP: return 0;
    case SERVER_OPTIONS_ERROR: return 2;
    case SERVER_OPTIONS_RUN: break;
    }
    log_set_level(LOG_INFO);
    srand((unsigned)time(nullptr));

    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a socket whose other end has closed must return an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    if (!server_init(options, true)) {
        log_error("server could not start");
        return 1;
    }
    server_run();
    return 0;
}
