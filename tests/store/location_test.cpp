// Where the registry is, and how a server's connection string is shown: never with its password.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "files/utf8_path.h"
#include "store/postgres_location.h"
#include "store/registry.h"
#include "store/store_os.h"

namespace lovar {
namespace {

TEST(RegistryLocation, OptionThenEnvironmentThenTheUsersDataFolder) {
  RegistryLocation where;
  std::string why;
  ASSERT_TRUE(ChooseLocation("base.sqlite", "postgresql://h/db", where, why));
  EXPECT_EQ(where.text, "base.sqlite");
  EXPECT_FALSE(where.shared);
  ASSERT_TRUE(ChooseLocation("", "postgres://u@h/db", where, why));
  EXPECT_TRUE(where.shared);
  ASSERT_TRUE(ChooseLocation("", "", where, why));
  EXPECT_FALSE(where.shared);
  EXPECT_EQ(PathFromUtf8(where.text), DefaultRegistryFile());
  EXPECT_EQ(DefaultRegistryFile().filename(), "registry.sqlite");
  EXPECT_EQ(DefaultRegistryFile().parent_path(), DefaultDataFolder());
  // A key=value string would otherwise become a file of that name.
  EXPECT_FALSE(ChooseLocation("host=server dbname=lovar", nullptr, where, why));
  EXPECT_NE(why.find("postgresql://"), std::string::npos);
}

#ifndef _WIN32
TEST(RegistryLocation, TheDataFolderFollowsXdgDataHomeWhenItIsAbsolute) {
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const std::string saved = old_data != nullptr ? old_data : "";
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(DefaultDataFolder(), "/srv/data/lovar");
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(DefaultDataFolder(), std::filesystem::path(std::getenv("HOME")) / ".local/share/lovar");
  if (old_data != nullptr)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

// A data folder that cannot even be looked at (a link to itself) is said, not thrown.
TEST(RegistryLocation, AFolderThatCannotBeLookedAtIsAFailure) {
  const std::filesystem::path loop =
      std::filesystem::temp_directory_path() / ("lovar-loop-" + std::to_string(getpid()));
  std::filesystem::create_symlink(loop, loop);
  RegistryOptions options;
  options.local_file = loop / "lovar" / "registry.sqlite";
  options.location = {false, Utf8Of(options.local_file)};
  StoreResult result;
  EXPECT_EQ(Registry::Open(options, result), nullptr);
  EXPECT_NE(result.message.find("не создана"), std::string::npos) << result.message;
  std::filesystem::remove(loop);
}
#endif

TEST(PostgresLocation, TheServerIsNamedWithoutItsPassword) {
  EXPECT_TRUE(IsPostgresLocation("postgresql://h"));
  EXPECT_TRUE(IsPostgresLocation("postgres://h"));
  EXPECT_FALSE(IsPostgresLocation("/home/u/postgresql://x"));
  EXPECT_EQ(PostgresWhere("postgresql://ivan:s%40cret@office.local:5433/lovar?sslmode=require"),
            "postgresql://ivan@office.local:5433/lovar");
  EXPECT_EQ(PostgresWhere("postgres://office/lovar?password=x"), "postgresql://office/lovar");
  EXPECT_EQ(PostgresWhere("postgresql://%zz"), "postgresql://…");
}

TEST(PostgresLocation, APasswordIsMaskedInAnyMessage) {
  const std::string uri = "postgresql://ivan:s%40cret@office/lovar";
  EXPECT_EQ(WithoutPassword("for s@cret and s%40cret", uri), "for *** and ***");
  EXPECT_EQ(WithoutPassword("bad: postgresql://ivan:s%40cret@office/lovar", uri),
            "bad: postgresql://ivan:***@office/lovar");
  EXPECT_EQ(WithoutPassword("host=a password='it\\'s' user=b", "postgresql://a/b"),
            "host=a password=*** user=b");
  EXPECT_EQ(WithoutPassword("x?password=top&sslmode=disable", "postgresql://a/b?password=top"),
            "x?password=***&sslmode=disable");
}

}  // namespace
}  // namespace lovar
