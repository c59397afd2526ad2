// Where an installed client keeps the player's files: the XDG base
// directories from the environment, and the installation's asset tree from
// the executable's directory.
#include <gtest/gtest.h>

#include "app/userdirs.h"
#include "base/assets.h"

namespace {

TEST(UserDirs, XdgDirectoriesFromTheEnvironmentOrHome) {
    struct Case {
        const char *config, *data, *home;
        std::string config_dir, data_dir;
    };
    const Case cases[] = {
        {"/x/conf", "/x/data", "/home/p", "/x/conf/cubequarrier", "/x/data/cubequarrier"},
        {nullptr, nullptr, "/home/p", "/home/p/.config/cubequarrier", "/home/p/.local/share/cubequarrier"},
        // Empty or relative values do not count: the defaults under HOME.
        {"", "rel/data", "/home/p", "/home/p/.config/cubequarrier", "/home/p/.local/share/cubequarrier"},
        {"/x/conf", nullptr, "/home/p", "/x/conf/cubequarrier", "/home/p/.local/share/cubequarrier"},
        {"/x/conf", "/x/data", nullptr, "/x/conf/cubequarrier", "/x/data/cubequarrier"},
        // Nowhere to put them.
        {nullptr, "/x/data", nullptr, "", ""},
        {nullptr, nullptr, "relative", "", ""},
    };
    for (const Case& c : cases) {
        UserDirs d = userdirs_locate(c.config, c.data, c.home);
        EXPECT_EQ(d.config_dir, c.config_dir) << (c.config ? c.config : "null") << " " << (c.home ? c.home : "null");
        EXPECT_EQ(d.data_dir, c.data_dir) << (c.data ? c.data : "null") << " " << (c.home ? c.home : "null");
    }
}

TEST(UserDirs, InstalledAssetsAreSearchedLastBesideTheExecutablesPrefix) {
    EXPECT_EQ(assets_installed_dir("/usr/games"), "/usr/share/cubequarrier");
    EXPECT_EQ(assets_installed_dir("/tmp/stage/usr/local/bin"), "/tmp/stage/usr/local/share/cubequarrier");
    EXPECT_EQ(assets_installed_dir("/games"), "/share/cubequarrier");
    EXPECT_EQ(assets_installed_dir(""), "");
    EXPECT_EQ(assets_search_dirs("/opt/cq/games"),
              (std::vector<std::string>{".", "/opt/cq/games/resources", "/opt/cq/share/cubequarrier"}));
    EXPECT_EQ(assets_search_dirs(""), std::vector<std::string>{"."});
}

}  // namespace
