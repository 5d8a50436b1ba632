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
  // Strings that would make a file of a strange name, keep nothing, or never reach a server.
  for (const char* refused : {"host=server dbname=lovar", "service=office", "postgres:/h/db",
                              ":memory:", "file:registry.sqlite?mode=ro", "postgresql:///lovar"}) {
    why.clear();
    EXPECT_FALSE(ChooseLocation(refused, nullptr, where, why)) << refused;
    EXPECT_FALSE(why.empty()) << refused;
  }
}

// A string whose user's part holds a raw "/", "@" or "?" is read by libpq as another host,
// port or database; it and the other strings libpq would refuse are refused before any use,
// saying how to write them and never quoting the password.
TEST(PostgresLocation, AStringThatDoesNotParseCleanlyIsRefusedWithoutItsPassword) {
  struct Case {
    const char* uri;
    const char* said;
    const char* secret;
  };
  for (const Case& c : {
           Case{"postgresql://lovar2:Zq/9xW@k@host/db", "%2F, %40 и %3F", "9xW"},
           Case{"postgresql://lovar2:Zq9@xWk@host/db", "~/.pgpass", "xWk"},
           Case{"postgresql://lovar2:Zq?xWk@host/db", "неоднозначно", "xWk"},
           Case{"postgresql://lovar2:Zq%xW@host/db", "%25", "Zq"},
           Case{"postgresql://lovar2:Zq@host:99999/db", "порт", "Zq"},
           Case{"postgresql://lovar2:Zq@host/db?sslmode=bogus", "sslmode", "Zq"},
           Case{"postgresql://lovar2:Zq@host/db?connect_timeout=x", "connect_timeout", "Zq"},
           Case{"postgresql://lovar2:Zq@host/db?colour=red", "colour", "Zq"},
       }) {
    PostgresLocation parsed;
    std::string why;
    EXPECT_FALSE(ParsePostgresLocation(c.uri, parsed, why)) << c.uri;
    EXPECT_NE(why.find(c.said), std::string::npos) << c.uri << ": " << why;
    EXPECT_EQ(why.find(c.secret), std::string::npos) << c.uri << ": " << why;
    RegistryLocation where;
    EXPECT_FALSE(ChooseLocation(c.uri, nullptr, where, why));
    EXPECT_EQ(PostgresWhere(c.uri), "postgresql://…");
  }
  PostgresLocation parsed;
  std::string why;
  ASSERT_TRUE(ParsePostgresLocation(
      "postgres://lovar2:Zq%2F9xW%40k@[::1]:5433,h2/db?sslmode=verify-full&sslrootcert=/a@b/ca.crt",
      parsed, why))
      << why;
  EXPECT_EQ(parsed.password, "Zq/9xW@k");
  EXPECT_EQ(parsed.hosts, (std::vector<std::string>{"::1", "h2"}));
  EXPECT_EQ(parsed.Parameter("sslrootcert"), "/a@b/ca.crt");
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
  // Read back as written: the key of a record waiting for the server.
  for (const char* where :
       {"postgresql://ivan@h1:5432,h2/db", "postgresql://[::1]:5433/db", "postgresql://office"})
    EXPECT_EQ(PostgresWhere(where), where);
  EXPECT_EQ(PostgresWhere("postgresql:///db?host=h1,h2&port=5433&user=ivan"),
            "postgresql://ivan@h1:5433,h2:5433/db");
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
