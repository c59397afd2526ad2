/*
 * Turns the command line and an optional file of keys into one ServerOptions, with a single table
 * driving the parsing, the file keys and the usage text. Both entry points go through load, which
 * walks the arguments twice: first for help, version and the file's path, then, once the file is
 * applied, for the options themselves. Each table row carries a setter that checks its text and
 * writes its field, so file and command line obey the same ranges. Errors travel back as text, and
 * only server_options_parse prints.
 */
#include "server/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/options_file.h"

namespace {

// Accepts decimal text that is a number to its very end: "12" passes, "12x" fails because `end`
// stops at the x. `out` is written only on success.
bool parse_int(const char* text, long min, long max, long* out) {
    if (!text || !*text) return false;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// The range is checked on the long before the cast, so `min` and `max` must lie within what T can
// hold. A refused value leaves the field as it was.
template <class T>
bool set_int(T* field, const char* value, long min, long max) {
    long n = 0;
    if (!parse_int(value, min, max, &n)) return false;
    *field = (T)n;
    return true;
}

// Empty text is refused, so a text option cannot be set back to empty, which for some fields means
// "not given".
bool set_text(std::string* field, const char* value) {
    if (!value || !*value) return false;
    *field = value;
    return true;
}

// A switch: given alone on the command line (which passes "1"), or as a key
// with 1/0, true/false, yes/no or on/off.
bool set_switch(bool* field, const char* value) { return options_parse_switch(value, field); }

struct OptionSpec {
    const char* name;   // "--NAME" on the command line, "NAME = ..." in the options file
    const char* value;  // what the value is, for the usage; null for a switch
    const char* help;
    // Returns false for a value it refuses. `value` is null when the command line ends right after
    // the option, so a setter must cope with null.
    bool (*set)(ServerOptions* o, const char* value);
};

// The usage lists the rows in this order. "help", "version" and "config" are handled by load
// outside the table, so a row with one of those names would never be reached from the command
// line.
const OptionSpec option_table[] = {
    {"port", "N", "UDP port (default 32887)",
     [](ServerOptions* o, const char* v) { return set_int(&o->port, v, 1, 65535); }},
    {"max-players", "N", "1 to 32 (default 32)",
     [](ServerOptions* o, const char* v) { return set_int(&o->max_players, v, 1, SERVER_MAX_PLAYERS); }},
    {"protocol4", nullptr, "also accept protocol version 4",
     [](ServerOptions* o, const char* v) { return set_switch(&o->accept_protocol4, v); }},
    {"map", "FILE", "load a VXL map",
     [](ServerOptions* o, const char* v) { return set_text(&o->map_path, v); }},
    {"seed", "N", "generate the map from this seed (default 1)",
     [](ServerOptions* o, const char* v) { return set_int(&o->seed, v, 0, 4294967295L); }},
    {"name", "TEXT", "server name shown in the LAN browser",
     [](ServerOptions* o, const char* v) { return set_text(&o->name, v); }},
    {"mode", "ctf|tc", "capture the intel (default) or territory control",
     [](ServerOptions* o, const char* v) {
         if (!v || (strcmp(v, "ctf") && strcmp(v, "tc"))) return false;
         // strcmp gives 0 on a match: "tc" yields mode 1, and "ctf", the only other text that gets
         // here, yields 0.
         o->mode = strcmp(v, "tc") ? 0 : 1;
         return true;
     }},
    {"capture-limit", "N", "captures that win a CTF round, 1 to 255 (default 10)",
     [](ServerOptions* o, const char* v) { return set_int(&o->capture_limit, v, 1, 255); }},
    {"respawn", "N", "respawn delay in seconds, 0 to 30 (default 5)",
     [](ServerOptions* o, const char* v) { return set_int(&o->respawn_seconds, v, 0, 30); }},
    {"bind", "ADDRESS", "bind to this IPv4 address (default all)",
     [](ServerOptions* o, const char* v) { return set_text(&o->bind, v); }},
    {"auto-join", "0|1",
     "put players into this team as soon as they have the map,\n"
     "                        without waiting for their team choice",
     [](ServerOptions* o, const char* v) { return set_int(&o->auto_join, v, 0, 1); }},
    {"register", "HOST:PORT", "announce this server to a cubequarrier-lists service",
     [](ServerOptions* o, const char* v) {
         // Needs a colon with something before it: "host:80" passes, "host" and ":80" do not.
         if (!v || !strchr(v, ':') || v[0] == ':') return false;
         o->register_at = v;
         return true;
     }},
    {"heartbeat", "N", "seconds between two announcements, 1 to 300 (default 15)",
     [](ServerOptions* o, const char* v) { return set_int(&o->heartbeat_seconds, v, 1, 300); }},
    {"bots", "N",
     "keep N bots in the game, 0 to 32 (default 0); each human\n"
     "                        in a team takes a bot's place",
     [](ServerOptions* o, const char* v) { return set_int(&o->bots, v, 0, SERVER_MAX_PLAYERS); }},
    {"bot-skill", "N", "the bots' skill, 1 to 5 (default 3)",
     [](ServerOptions* o, const char* v) { return set_int(&o->bot_skill, v, 1, 5); }},
};

// Takes the name without its dashes and matches it exactly, case included. The result points into
// the table, so it stays valid for the whole run.
const OptionSpec* find_option(const char* name) {
    for (const OptionSpec& spec : option_table)
        if (!strcmp(spec.name, name)) return &spec;
    return nullptr;
}

void print_usage(FILE* to) {
    fprintf(to, "usage: cubequarrier-server [options]\n");
    for (const OptionSpec& spec : option_table) {
        char left[32];
        snprintf(left, sizeof left, "--%s%s%s", spec.name, spec.value ? " " : "", spec.value ? spec.value : "");
        // Two spaces, a column of 21 and one more space put the help text at column 24, which is
        // why continuation lines in the table begin with 24 spaces.
        fprintf(to, "  %-21s %s\n", left, spec.help);
    }
    fprintf(to,
            "  --config FILE         read options from FILE first: one \"key = value\" a line, the keys\n"
            "                        being the option names above without \"--\" (protocol4 = 1);\n"
            "                        options on the command line win; SIGHUP reads it again\n"
            "                        for the next map\n"
            "  --version             print the version\n"
            "  --help                show this text\n");
}

// Applies the entries in order, so a later entry for the same key overwrites an earlier one. It
// stops at the first bad entry, with those before it already written to `out`. "config" has no
// row, so a file cannot name another file.
bool read_options_file(const std::string& path, ServerOptions* out, std::string* error) {
    std::vector<OptionsFileEntry> entries;
    if (!options_file_read(path, &entries, error)) return false;
    for (const OptionsFileEntry& e : entries) {
        std::string where = path + ":" + std::to_string(e.line) + ": ";
        const OptionSpec* spec = find_option(e.key.c_str());
        if (!spec) {
            *error = where + "unknown key '" + e.key + "'";
            return false;
        }
        if (!spec->set(out, e.value.c_str())) {
            *error = where + "bad value for " + e.key + ": '" + e.value + "'";
            return false;
        }
    }
    return true;
}

// The option's name when `arg` is "--NAME" (or "-h").
const char* option_name(const char* arg) {
    if (!strcmp(arg, "-h")) return "help";
    return strncmp(arg, "--", 2) ? nullptr : arg + 2;
}

// `usage` is set only for mistakes on the command line. Since `out` starts from the defaults, a
// repeated load keeps nothing from the one before.
ServerOptionsResult load(int argc, char** argv, ServerOptions* out, std::string* error, bool* usage) {
    *out = ServerOptions{};
    *usage = false;
    // First the options that decide what happens before any other is read.
    for (int i = 1; i < argc; i++) {
        const char* name = option_name(argv[i]);
        // Stray words and unknown options pass here and are refused by the second loop, so "--foo
        // --help" still shows the help.
        if (!name) continue;
        if (!strcmp(name, "help")) return SERVER_OPTIONS_HELP;
        if (!strcmp(name, "version")) return SERVER_OPTIONS_VERSION;
        if (!strcmp(name, "config")) {
            if (i + 1 >= argc || !*argv[i + 1]) {
                *error = "bad or missing value for --config";
                *usage = true;
                return SERVER_OPTIONS_ERROR;
            }
            // With several --config options the last path wins, and only that file is read.
            out->config_path = argv[++i];
        } else if (const OptionSpec* spec = find_option(name); spec && spec->value) {
            // In "--port --help" the second word is the port's value, so no help is shown and the
            // second loop reports a bad value for --port.
            i++;  // its value may look like an option
        }
    }
    // Must come before the second loop, whose setters then overwrite what the file set.
    if (!out->config_path.empty() && !read_options_file(out->config_path, out, error)) return SERVER_OPTIONS_ERROR;

    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const char* name = option_name(arg);
        if (name && !strcmp(name, "config")) {
            // The first loop has already made sure that a value follows.
            i++;
            continue;
        }
        const OptionSpec* spec = name ? find_option(name) : nullptr;
        if (!spec) {
            *error = std::string("unknown option '") + arg + "'";
            *usage = true;
            return SERVER_OPTIONS_ERROR;
        }
        // A switch never consumes the next argument: in "--protocol4 1" the "1" is then refused as
        // an unknown option.
        const char* value = spec->value ? (i + 1 < argc ? argv[++i] : nullptr) : "1";
        if (!spec->set(out, value)) {
            *error = std::string("bad or missing value for ") + arg;
            *usage = true;
            return SERVER_OPTIONS_ERROR;
        }
    }
    return SERVER_OPTIONS_RUN;
}

}  // namespace

ServerOptionsResult server_options_load(int argc, char** argv, ServerOptions* out, std::string* error) {
    bool usage = false;
    // load writes the message only on failure, so clearing it keeps an old one from surviving a
    // success.
    error->clear();
    return load(argc, argv, out, error, &usage);
}

ServerOptionsResult server_options_parse(int argc, char** argv, ServerOptions* out) {
    std::string error;
    bool usage = false;
    ServerOptionsResult result = load(argc, argv, out, &error, &usage);
    if (result == SERVER_OPTIONS_VERSION) {
        printf("cubequarrier-server %s\n", CQ_VERSION);
    } else if (result == SERVER_OPTIONS_HELP) {
        print_usage(stdout);
    } else if (result == SERVER_OPTIONS_ERROR) {
        fprintf(stderr, "cubequarrier-server: %s\n", error.c_str());
        // Usage that was asked for goes to stdout, but after a mistake it follows the message on
        // stderr. A bad options file gets the message alone.
        if (usage) print_usage(stderr);
    }
    return result;
}
