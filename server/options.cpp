/*
 * Turns the command line into a ServerOptions and a result that tells main whether to run or to
 * exit. The parser first sets the defaults, then walks through argv option by option, with
 * parse_int checking the numbers; when an option is repeated, the last one wins. The first bad
 * argument ends the parsing, and by then the options may be partly filled, so they are meant for
 * use only after SERVER_OPTIONS_RUN.
 */
#include "server/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void print_usage(FILE* to) {
    fprintf(to,
            "usage: cubequarrier-server [options]\n"
            "  --port N            UDP port (default %d)\n"
            "  --max-players N     1 to %d (default %d)\n"
            "  --protocol4         also accept protocol version 4\n"
            "  --map FILE          load a VXL map\n"
            "  --seed N            generate the map from this seed (default 1)\n"
            "  --name TEXT         server name shown in the LAN browser\n"
            "  --mode ctf|tc       capture the intel (default) or territory control\n"
            "  --capture-limit N   captures that win a CTF round, 1 to 255 (default 10)\n"
            "  --respawn N         respawn delay in seconds, 0 to 30 (default 5)\n"
            "  --bind ADDRESS      bind to this IPv4 address (default all)\n"
            "  --auto-join 0|1     put players into this team as soon as they have the map,\n"
            "                      without waiting for their team choice\n"
            "  --register HOST:PORT  announce this server to a cubequarrier-lists service\n"
            "  --heartbeat N       seconds between two announcements, 1 to 300 (default 15)\n"
            "  --help              show this text\n",
            SERVER_DEFAULT_PORT, SERVER_MAX_PLAYERS, SERVER_MAX_PLAYERS);
}

// Succeeds only when the whole text is a decimal number within min and max; otherwise the caller's
// variable keeps its value.
static bool parse_int(const char* text, long min, long max, long* out) {
    if (!text || !*text) return false;
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // `end` points behind the last digit used: "12x" stops at the x and is refused.
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

ServerOptionsResult server_options_parse(int argc, char** argv, ServerOptions* out) {
    *out = ServerOptions{};
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // Null when the option is the last argument; the branches that need a value treat that as
        // missing.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        bool takes_value = true;
        bool ok = true;
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            print_usage(stdout);
            return SERVER_OPTIONS_HELP;
        } else if (!strcmp(arg, "--protocol4")) {
            out->accept_protocol4 = true;
            takes_value = false;
        } else if (!strcmp(arg, "--port")) {
            ok = parse_int(value, 1, 65535, &n);
            // After a failed parse n is still 0 and is stored, but the check at the end of the
            // loop then returns an error, so main does not start with it. The other numbers work
            // the same way.
            out->port = (int)n;
        } else if (!strcmp(arg, "--max-players")) {
            ok = parse_int(value, 1, SERVER_MAX_PLAYERS, &n);
            out->max_players = (int)n;
        } else if (!strcmp(arg, "--map")) {
            ok = value && *value;
            if (ok) out->map_path = value;
        } else if (!strcmp(arg, "--seed")) {
            // The upper limit is the largest uint32_t, so the cast below loses nothing.
            ok = parse_int(value, 0, 4294967295L, &n);
            out->seed = (uint32_t)n;
        } else if (!strcmp(arg, "--name")) {
            ok = value && *value;
            if (ok) out->name = value;
        } else if (!strcmp(arg, "--mode")) {
            ok = value && (!strcmp(value, "ctf") || !strcmp(value, "tc"));
            // The value is one of the two names here; strcmp gives 0 for "tc", which selects mode
            // 1.
            if (ok) out->mode = strcmp(value, "tc") ? 0 : 1;
        } else if (!strcmp(arg, "--capture-limit")) {
            ok = parse_int(value, 1, 255, &n);
            out->capture_limit = (int)n;
        } else if (!strcmp(arg, "--respawn")) {
            ok = parse_int(value, 0, 30, &n);
            out->respawn_seconds = (int)n;
        } else if (!strcmp(arg, "--auto-join")) {
            ok = parse_int(value, 0, 1, &n);
            out->auto_join = (int)n;
        } else if (!strcmp(arg, "--register")) {
            // Only the shape is tested here: there must be a colon, and not in first place, so
            // ":80" fails.
            ok = value && strchr(value, ':') && value[0] != ':';
            if (ok) out->register_at = value;
        } else if (!strcmp(arg, "--heartbeat")) {
            ok = parse_int(value, 1, 300, &n);
            out->heartbeat_seconds = (int)n;
        } else if (!strcmp(arg, "--bind")) {
            ok = value && *value;
            if (ok) out->bind = value;
        } else {
            fprintf(stderr, "cubequarrier-server: unknown option '%s'\n", arg);
            print_usage(stderr);
            return SERVER_OPTIONS_ERROR;
        }
        if (!ok) {
            fprintf(stderr, "cubequarrier-server: bad or missing value for %s\n", arg);
            print_usage(stderr);
            return SERVER_OPTIONS_ERROR;
        }
        // Steps over the value just used. --protocol4 has none, so the argument after it is read
        // as an option.
        if (takes_value) i++;
    }
    return SERVER_OPTIONS_RUN;
}
