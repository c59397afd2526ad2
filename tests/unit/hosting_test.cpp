// The command line "Host game" gives the server for the form's choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/hosting.h"

namespace {

using Args = std::vector<std::string>;

TEST(HostingArguments, FollowTheFormWithinWhatTheServerAccepts) {
    struct Case {
        const char* what;
        HostOptions options;
        Args expected;
    };
    // With a map path set, the expected line starts with --map and the file, and the other cases,
    // which set no path, start with --seed.
    HostOptions demo;
    demo.map_path = "demo.vxl";
    HostOptions bots;
    bots.seed = 3;
    bots.bots = 2;
    bots.bot_skill = 1;
    HostOptions generated;
    generated.seed = 42;
    generated.mode = 1;
    // Zero bots leave out both --bots and --bot-skill, since a skill has no use without bots.
    generated.bots = 0;
    generated.name = "Mine";
    HostOptions crowded;  // more bots than places, skill and port out of range
    crowded.seed = 7;
    // Traced through the clamps: 40 places become 32, the 50 bots are cut to those 32, skill 9
    // becomes 5 and port 70000 becomes 65535.
    crowded.max_players = 40;
    crowded.bots = 50;
    crowded.bot_skill = 9;
    crowded.port = 70000;
    const Case cases[] = {
        {"demo map, defaults", demo,
         {"--map", "demo.vxl", "--mode", "ctf", "--max-players", "16", "--port", "32887", "--bots", "7", "--bot-skill",
          "3"}},
        {"bots", bots,
         {"--seed", "3", "--mode", "ctf", "--max-players", "16", "--port", "32887", "--bots", "2", "--bot-skill", "1"}},
        {"generated, no bots", generated,
         {"--seed", "42", "--mode", "tc", "--max-players", "16", "--port", "32887", "--name", "Mine"}},
        {"clamped", crowded,
         {"--seed", "7", "--mode", "ctf", "--max-players", "32", "--port", "65535", "--bots", "32", "--bot-skill",
          "5"}},
    };
    // The whole vectors are compared, so a changed order or an extra argument fails too.
    for (const Case& c : cases) EXPECT_EQ(hosting_arguments(c.options), c.expected) << c.what;
}

}  // namespace
