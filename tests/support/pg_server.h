// A real PostgreSQL server for the tests: the installed PostgreSQL 15 in a throwaway cluster
// on 127.0.0.1 and a free port, with password authentication and TLS, started on first use and
// removed at the end (it dies with the test program, whatever happens to it). As root the
// server runs as the user "postgres". LOVAR_TEST_PG=postgresql://user:password@host:port/db
// names a server run by someone else instead (scripts/wine-tests); such a one cannot be stopped.
#pragma once

#include <string>

namespace lovar::testing {

class PgServer {
 public:
  // The one server of this test program; null, with why, where none can be had.
  static PgServer* Shared(std::string& why);

  // A connection string to database db (with the password unless told otherwise), and extra
  // parameters ("sslmode=disable") after it.
  std::string Uri(const std::string& db, const std::string& extra = "",
                  bool with_password = true) const;
  const std::string& password() const { return password_; }
  // The server's own certificate (issued to 127.0.0.1, signed by itself), to check it by; ""
  // for a server run by someone else.
  std::string CertificateFile() const { return dir_.empty() ? "" : dir_ + "/data/server.crt"; }
  // A new, empty database; its name.
  std::string NewDatabase();
  // Runs sql as the server's superuser in db; value: the first column of the first row.
  bool Sql(const std::string& db, const std::string& sql, std::string* value = nullptr) const;

  // Whether this program started the server, so that Stop and Start work.
  bool Controlled() const { return pid_ > 0 || stopped_; }
  // A fast shutdown (every connection is cut, each session's work rolled back), or with
  // immediately an immediate one (every server process ends on the spot, as in a power cut; the
  // next start recovers); and a start on the same port.
  bool Stop(bool immediately = false);
  bool Start();

  ~PgServer();

 private:
  PgServer() = default;
  bool Init(std::string& why);

  std::string host_ = "127.0.0.1";
  std::string port_;
  std::string user_;
  std::string password_;
  std::string dir_;  // the cluster's folder, when started here
  int pid_ = -1;
  bool stopped_ = false;
  int next_database_ = 0;
};

}  // namespace lovar::testing
