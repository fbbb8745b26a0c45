// PostgreSQL over libpq: prepared statements for the OO1 work, COPY for the load.

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

#include "peers.h"

namespace rv::bench {
namespace {

// A step of a traversal: the parts that one part connects to, with their x, in one round trip.
constexpr const char* kConnected =
    "SELECT c.dst, p.x FROM conn c JOIN part p ON p.id = c.dst WHERE c.src = $1";

class Result {
 public:
  // Takes ownership of the PGresult, which the destructor clears once, so copying is barred.
  // checked() can still return a Result by value, because it is built straight into the caller's
  // object.
  explicit Result(PGresult* result) : result_(result) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { PQclear(result_); }

  int rows() const { return PQntuples(result_); }
  // NULL reads as 0. That is what sum() gives over no rows, so a scan that matches nothing answers
  // "0 0". A sum of bigint arrives as numeric, but still as whole digits that stoll can parse.
  int64_t integer(int row, int column) const {
    return PQgetisnull(result_, row, column) ? 0 : std::stoll(PQgetvalue(result_, row, column));
  }
  std::string text(int row, int column) const { return PQgetvalue(result_, row, column); }

 private:
  PGresult* result_;
};

class Connection {
 public:
  // A constructor that throws gets no destructor call, so the failed connection is finished here.
  // PQfinish also frees the message, hence the copy before it.
  explicit Connection(const std::string& info) : connection_(PQconnectdb(info.c_str())) {
    if (PQstatus(connection_) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(connection_);
      PQfinish(connection_);
      throw std::runtime_error("postgresql: connect: " + message);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { PQfinish(connection_); }

  Result exec(const std::string& text) { return checked(PQexec(connection_, text.c_str()), text); }

  // No parameter types are given, so the server infers them from the statement, and the tables it
  // names must already exist.
  void prepare(const char* name, const char* text) {
    checked(PQprepare(connection_, name, text, 0, nullptr), text);
  }

  // Parameters travel as text, through pointers into the caller's strings, which live until
  // PQexecPrepared has returned with the result. The array has room for 8; the widest statement
  // here, insert_part, takes 5.
  Result run(const char* name, std::initializer_list<std::string> parameters) {
    const char* values[8];
    int n = 0;
    for (const std::string& parameter : parameters) values[n++] = parameter.c_str();
    return checked(PQexecPrepared(connection_, name, n, values, nullptr, nullptr, 0), name);
  }

  // The statement is a COPY ... FROM STDIN, and `data` all its rows.
  void copy(const std::string& statement, const std::string& data) {
    // This first result says only that the server is ready for rows. Whether it accepted them is
    // known after PQputCopyEnd, from the next result.
    checked(PQexec(connection_, statement.c_str()), statement);
    if (PQputCopyData(connection_, data.data(), static_cast<int>(data.size())) != 1 ||
        PQputCopyEnd(connection_, nullptr) != 1) {
      fail("copy");
    }
    // A malformed row or a duplicate key is reported here. libpq marks the end of a command with a
    // null result, so the loop below reads up to it before the connection is used again.
    checked(PQgetResult(connection_), statement);
    while (PGresult* rest = PQgetResult(connection_)) PQclear(rest);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("postgresql: " + what + ": " + PQerrorMessage(connection_));
  }

  // Owns `result` from here on: it is cleared on failure, or handed over in a Result. libpq gives
  // a null result the status of a fatal error, so that throws too. The error text belongs to the
  // connection, so fail() can read it after PQclear.
  Result checked(PGresult* result, const std::string& what) {
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN) {
      PQclear(result);
      fail(what);
    }
    return Result(result);
  }

  PGconn* connection_;
};

// Rows in COPY's text format, in the order of the table's columns, since the COPY statements name
// none. Part 7, connected first to 12 and then to 9, gives the conn rows 7, 12, 0 and 7, 9, 1.
// Types are written unescaped, so they must hold no tab, newline or backslash.
std::string copy_text(std::span<const Part> parts, bool connections) {
  std::string text;
  for (const Part& part : parts) {
    if (connections) {
      for (int n = 0; n < kConnections; ++n) {
        text += std::to_string(part.id) + '\t' + std::to_string(part.to[n]) + '\t' +
                std::to_string(n) + '\n';
      }
    } else {
      text += std::to_string(part.id) + '\t' + part.type + '\t' + std::to_string(part.x) + '\t' +
              std::to_string(part.y) + '\t' + std::to_string(part.build) + '\n';
    }
  }
  return text;
}

class PostgresPeer final : public Peer {
 public:
  explicit PostgresPeer(const std::string& info) : info_(info), connection_(info) {}

  std::string_view name() const override { return "postgresql"; }

  void create_parts(std::span<const Part> parts) override {
    connection_.exec(
        "CREATE TABLE part (id int PRIMARY KEY, type varchar(10), x int, y int, build int)");
    connection_.exec("CREATE TABLE conn (src int NOT NULL, dst int NOT NULL, seq int NOT NULL)");
    connection_.exec("CREATE INDEX conn_src ON conn (src)");
    connection_.copy("COPY part FROM STDIN", copy_text(parts, false));
    connection_.copy("COPY conn FROM STDIN", copy_text(parts, true));
    // VACUUM cannot run inside a transaction block, so none may be open here. It follows both
    // loads so that the planner's statistics describe the filled tables.
    connection_.exec("VACUUM ANALYZE");
    connection_.prepare("lookup", "SELECT x, y, type FROM part WHERE id = $1");
    connection_.prepare("connected", kConnected);
    connection_.prepare("insert_part",
                        "INSERT INTO part (id, type, x, y, build) VALUES ($1, $2, $3, $4, $5)");
    connection_.prepare("insert_conn", "INSERT INTO conn (src, dst, seq) VALUES ($1, $2, $3)");
  }

  // The answer adds x, y and the length of the type for each id: x 10, y 20 and a type of 5
  // characters add 35. Run compares the answers as text, so the formula has to stay the same in
  // every peer.
  Outcome lookup(std::span<const int32_t> ids) override {
    const Stopwatch watch;
    int64_t sum = 0;
    for (const int32_t id : ids) {
      const Result row = connection_.run("lookup", {std::to_string(id)});
      if (row.rows() != 1) throw std::runtime_error("postgresql: no part " + std::to_string(id));
      sum += row.integer(0, 0) + row.integer(0, 1) + static_cast<int64_t>(row.text(0, 2).size());
    }
    return {watch.seconds(), std::to_string(sum)};
  }

  // The cold flag is ignored: this peer keeps no parts between calls, so both traversals do the
  // same work here.
  Outcome traverse(int32_t start, bool) override {
    const Stopwatch watch;
    const Result root = connection_.run("lookup", {std::to_string(start)});
    if (root.rows() != 1) throw std::runtime_error("postgresql: no part " + std::to_string(start));
    TraversalSums sums;
    visit(start, root.integer(0, 0), 0, sums);
    return {watch.seconds(), sums.text()};
  }

  // One transaction, with a round trip for each row: 1 + kConnections for a part. The ids must be
  // new to the table, which oo1_turn ensures by moving its first id on by kInsertedParts each
  // turn.
  Outcome insert(std::span<const Part> parts) override {
    const Stopwatch watch;
    connection_.exec("BEGIN");
    for (const Part& part : parts) {
      connection_.run("insert_part", {std::to_string(part.id), part.type, std::to_string(part.x),
                                      std::to_string(part.y), std::to_string(part.build)});
      for (int n = 0; n < kConnections; ++n) {
        connection_.run("insert_conn",
                        {std::to_string(part.id), std::to_string(part.to[n]), std::to_string(n)});
      }
    }
    connection_.exec("COMMIT");
    return {watch.seconds(), std::to_string(parts.size())};
  }

  // Connecting and preparing come before plan.run, which makes the Outcome, so they are not timed.
  // Each UPDATE runs outside a transaction block and so commits by itself. On turn 0, commit_1
  // starts at 1000000, so n = 2 stores 1000002.
  Outcome commits(const CommitPlan& plan) override {
    std::vector<std::unique_ptr<Connection>> clients;
    for (int c = 0; c < plan.clients; ++c) {
      clients.push_back(std::make_unique<Connection>(info_));
      clients.back()->prepare("update", "UPDATE part SET x = $1 WHERE id = $2");
    }
    return plan.run([&](int c) {
      for (int n = 0; n < plan.commits_per_client; ++n) {
        clients[c]->run("update", {std::to_string(plan.first_value + n),
                                   std::to_string(CommitPlan::part_of(c, n))});
      }
    });
  }

  std::string checksum() override {
    const Result row = connection_.exec("SELECT count(*), sum(x) FROM part");
    // The cast keeps the product out of int: 50000 * 50000 is 2500000000, above the int limit of
    // 2147483647, and would fail the query.
    const Result conn =
        connection_.exec("SELECT count(*), sum(dst), sum(src::bigint * dst) FROM conn");
    return std::to_string(row.integer(0, 0)) + ' ' + std::to_string(row.integer(0, 1)) + ' ' +
           ConnectionSums{conn.integer(0, 0), conn.integer(0, 1), conn.integer(0, 2)}.text();
  }

  Outcome load(int turn, std::span<const Item> items) override {
    const std::string table = "item" + std::to_string(turn);
    connection_.exec("CREATE TABLE " + table + " (k int PRIMARY KEY, g int, v int, f int)");
    std::string data;
    data.reserve(items.size() * 24);
    for (const Item& item : items) {
      data += std::to_string(item.k) + '\t' + std::to_string(item.g) + '\t' +
              std::to_string(item.v) + '\t' + std::to_string(item.f) + '\n';
    }
    // The COPY text is complete before the clock starts, so formatting the rows does not count as
    // load time.
    const Stopwatch watch;
    connection_.exec("BEGIN");
    connection_.copy("COPY " + table + " FROM STDIN", data);
    connection_.exec("COMMIT");
    const double seconds = watch.seconds();
    // As after any bulk load: the planner learns the table, and later reads set no hint bits.
    connection_.exec("VACUUM ANALYZE " + table);
    return {seconds, std::to_string(items.size())};
  }

  Outcome scan(int turn) override {
    const Stopwatch watch;
    const Result row =
        prepared_once("scan" + std::to_string(turn),
                      "SELECT count(*), sum(v) FROM item" + std::to_string(turn) + " WHERE f = 0");
    return {watch.seconds(),
            std::to_string(row.integer(0, 0)) + ' ' + std::to_string(row.integer(0, 1))};
  }

  Outcome group(int turn) override {
    const Stopwatch watch;
    const Result rows =
        prepared_once("group" + std::to_string(turn), "SELECT g, count(*), sum(v) FROM item" +
                                                          std::to_string(turn) + " GROUP BY g");
    // The clock stops before the rows are folded. GROUP BY promises no order, so the rows go
    // through fold_rows to become an answer that can be compared.
    const double seconds = watch.seconds();
    std::vector<std::array<int64_t, 3>> folded;
    for (int r = 0; r < rows.rows(); ++r) {
      folded.push_back({rows.integer(r, 0), rows.integer(r, 1), rows.integer(r, 2)});
    }
    return {seconds, fold_rows(std::move(folded))};
  }

  void drop_items(int turn) override { connection_.exec("DROP TABLE item" + std::to_string(turn)); }

 private:
  // A statement that runs once a turn, prepared and run within the caller's clock, as the other
  // systems compile theirs; `name` holds the turn, whose table it reads.
  Result prepared_once(const std::string& name, const std::string& text) {
    // A prepared name lasts as long as the connection, even after its table is dropped, and
    // preparing it again is an error. The turn in the name keeps them distinct.
    connection_.prepare(name.c_str(), text.c_str());
    return connection_.run(name.c_str(), {});
  }

  // A part of the last level is visited with the row that named it, and asks for nothing more.
  void visit(int32_t id, int64_t x, int depth, TraversalSums& sums) {
    // A part reached along two paths is added twice, as in the Ravonel peer; removing duplicates
    // would change the answer.
    sums.add(id, x);
    if (depth == kTraversalDepth) return;
    // libpq has the whole result in memory by now, so the connection is free for the queries of
    // the recursion while these rows are being read.
    const Result rows = connection_.run("connected", {std::to_string(id)});
    for (int r = 0; r < rows.rows(); ++r) {
      visit(static_cast<int32_t>(rows.integer(r, 0)), rows.integer(r, 1), depth + 1, sums);
    }
  }

  // Kept so that commits() can open further connections to the same database.
  std::string info_;
  Connection connection_;
};

}  // namespace

std::unique_ptr<Peer> make_postgres_peer(const std::string& connection_info) {
  return std::make_unique<PostgresPeer>(connection_info);
}

}  // namespace rv::bench
