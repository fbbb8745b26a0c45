// SQLite in this process: WAL, synchronous FULL, prepared statements.

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "peers.h"

namespace rv::bench {
namespace {

// A step of a traversal: the parts that one part connects to, with their x.
constexpr const char* kConnected =
    "SELECT c.dst, p.x FROM conn c JOIN part p ON p.id = c.dst WHERE c.src = ?1";

// Owns one prepared statement on a connection that must outlive it. Parameters count from 1 and
// columns from 0. After step has returned true the statement stays on its row, and must be stepped
// to the end or reset before it is bound again.
class Statement {
 public:
  Statement(sqlite3* database, const std::string& text);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  Statement& bind(int n, int64_t value) {
    sqlite3_bind_int64(statement_, n, value);
    return *this;
  }
  Statement& bind(int n, const std::string& value) {
    // SQLITE_TRANSIENT has SQLite copy the bytes at once, so the string may be gone by the time
    // the statement runs.
    sqlite3_bind_text(statement_, n, value.c_str(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // Whether a row came; the statement is reset after the last.
  bool step() {
    const int status = sqlite3_step(statement_);
    if (status == SQLITE_ROW) return true;
    // Reached at the end and on an error alike, so the statement is ready for new values without a
    // reset by the caller. The values bound before stay until they are replaced.
    sqlite3_reset(statement_);
    if (status != SQLITE_DONE) fail();
    return false;
  }
  void run() {
    while (step()) {
    }
  }
  void reset() { sqlite3_reset(statement_); }
  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string text(int column) const {
    // SQLite's pointer holds only until the next step or reset, hence the copy. A NULL column
    // gives a null pointer, which becomes the empty string.
    const auto* bytes = sqlite3_column_text(statement_, column);
    return bytes ? reinterpret_cast<const char*>(bytes) : "";
  }

 private:
  [[noreturn]] void fail() const {
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(database_));
  }

  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
};

Statement::Statement(sqlite3* database, const std::string& text) : database_(database) {
  // On failure SQLite leaves statement_ null, so nothing is lost although the destructor does not
  // run for an object whose constructor throws.
  if (sqlite3_prepare_v2(database, text.c_str(), -1, &statement_, nullptr) != SQLITE_OK) fail();
}

// One connection, with the same durability settings wherever it is opened. sqlite3_close refuses
// while statements are still prepared, so each Statement has to be destroyed before its Database.
class Database {
 public:
  explicit Database(const std::string& file) {
    if (sqlite3_open(file.c_str(), &database_) != SQLITE_OK) {
      throw std::runtime_error("sqlite: cannot open " + file);
    }
    // Writers on other connections wait for each other rather than fail.
    sqlite3_busy_timeout(database_, 600000);
    // The pragma answers the mode that it left, which is not WAL where the file cannot have one.
    Statement wal(database_, "PRAGMA journal_mode = WAL");
    const std::string mode = wal.step() ? wal.text(0) : "";
    wal.reset();
    if (mode != "wal") throw std::runtime_error("sqlite: " + file + " is in journal mode " + mode);
    // In WAL mode FULL syncs the log at each commit, where NORMAL would leave that to checkpoints.
    // WAL mode stays with the file, but this setting belongs to the connection and must be made on
    // each.
    exec("PRAGMA synchronous = FULL");
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() { sqlite3_close(database_); }

  operator sqlite3*() const { return database_; }

  void exec(const std::string& text) {
    char* message = nullptr;
    if (sqlite3_exec(database_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      // The message is SQLite's allocation: it is copied first, then given back through
      // sqlite3_free.
      const std::string copy = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("sqlite: " + text + ": " + copy);
    }
  }

 private:
  sqlite3* database_ = nullptr;
};

// Runs the workload on one connection, except that commits opens one more for each client.
// create_parts must come before lookup and traverse, which use the statements it prepares, and
// load before scan, group or drop_items of the same turn.
class SqlitePeer final : public Peer {
 public:
  explicit SqlitePeer(const std::string& file) : file_(file), database_(file) {}

  std::string_view name() const override { return "sqlite"; }

  void create_parts(std::span<const Part> parts) override {
    database_.exec(
        "CREATE TABLE part (id INTEGER PRIMARY KEY, type VARCHAR(10), x INTEGER, y INTEGER, "
        "build INTEGER)");
    database_.exec("CREATE TABLE conn (src INTEGER NOT NULL, dst INTEGER NOT NULL, seq INTEGER)");
    // Serves the search by src in kConnected, which would otherwise read the whole of conn for
    // each part visited.
    database_.exec("CREATE INDEX conn_src ON conn (src)");
    database_.exec("BEGIN");
    store(parts);
    database_.exec("COMMIT");
    // Comes after the rows, so that the planner's statistics describe the filled tables when the
    // two statements below are prepared.
    database_.exec("ANALYZE");
    lookup_ = std::make_unique<Statement>(database_, "SELECT x, y, type FROM part WHERE id = ?1");
    connected_ = std::make_unique<Statement>(database_, kConnected);
  }

  Outcome lookup(std::span<const int32_t> ids) override {
    // In one read transaction, as Ravonel's run in one version access; without it, each
    // statement would open and close a transaction of its own.
    const Stopwatch watch;
    database_.exec("BEGIN");
    int64_t sum = 0;
    for (const int32_t id : ids) {
      if (!lookup_->bind(1, id).step()) {
        throw std::runtime_error("sqlite: no part " + std::to_string(id));
      }
      // Uses all three columns of the row: x = 3, y = 4 and a type of 10 letters add 17.
      sum +=
          lookup_->integer(0) + lookup_->integer(1) + static_cast<int64_t>(lookup_->text(2).size());
      // The id is the primary key, so there is one row at most and no step to the end that would
      // reset the statement.
      lookup_->reset();
    }
    database_.exec("COMMIT");
    return {watch.seconds(), std::to_string(sum)};
  }

  Outcome traverse(int32_t start, bool) override {
    const Stopwatch watch;
    database_.exec("BEGIN");
    if (!lookup_->bind(1, start).step()) {
      throw std::runtime_error("sqlite: no part " + std::to_string(start));
    }
    // Read before the reset, after which the row's columns are no longer there.
    const int64_t x = lookup_->integer(0);
    lookup_->reset();
    TraversalSums sums;
    visit(start, x, 0, sums);
    database_.exec("COMMIT");
    return {watch.seconds(), sums.text()};
  }

  Outcome insert(std::span<const Part> parts) override {
    const Stopwatch watch;
    database_.exec("BEGIN");
    store(parts);
    database_.exec("COMMIT");
    return {watch.seconds(), std::to_string(parts.size())};
  }

  Outcome commits(const CommitPlan& plan) override {
    // Transactions belong to a connection, so each client needs its own. Declared before updates,
    // the connections are closed after the statements on them are gone.
    std::vector<std::unique_ptr<Database>> clients;
    std::vector<std::unique_ptr<Statement>> updates;
    for (int c = 0; c < plan.clients; ++c) {
      clients.push_back(std::make_unique<Database>(file_));
      updates.push_back(
          std::make_unique<Statement>(*clients.back(), "UPDATE part SET x = ?1 WHERE id = ?2"));
    }
    return plan.run([&](int c) {
      for (int n = 0; n < plan.commits_per_client; ++n) {
        // No BEGIN surrounds this, so each UPDATE is a transaction and a synced commit of its own.
        // SQLite lets one connection write at a time; the others wait under the busy timeout.
        updates[c]->bind(1, plan.first_value + n).bind(2, CommitPlan::part_of(c, n)).run();
      }
    });
  }

  std::string checksum() override {
    Statement sum(database_, "SELECT count(*), sum(x) FROM part");
    // An aggregate without GROUP BY gives exactly one row, even for an empty table, where the sum
    // is NULL and reads as 0.
    sum.step();
    std::string answer = std::to_string(sum.integer(0)) + ' ' + std::to_string(sum.integer(1));
    sum.reset();
    Statement conn(database_, "SELECT count(*), sum(dst), sum(src * dst) FROM conn");
    conn.step();
    answer += ' ' + ConnectionSums{conn.integer(0), conn.integer(1), conn.integer(2)}.text();
    conn.reset();
    return answer;
  }

  Outcome load(int turn, std::span<const Item> items) override {
    const std::string table = "item" + std::to_string(turn);
    database_.exec("CREATE TABLE " + table +
                   " (k INTEGER NOT NULL UNIQUE, g INTEGER, v INTEGER, f INTEGER)");
    // Creating the table is not timed, but keeping the index behind UNIQUE on k up to date is, as
    // it grows with the inserts. A table name cannot be a parameter, so it is joined into the
    // text.
    const Stopwatch watch;
    database_.exec("BEGIN");
    {
      Statement insert(database_, "INSERT INTO " + table + " VALUES (?1, ?2, ?3, ?4)");
      for (const Item& item : items)
        insert.bind(1, item.k).bind(2, item.g).bind(3, item.v).bind(4, item.f).run();
    }
    database_.exec("COMMIT");
    return {watch.seconds(), std::to_string(items.size())};
  }

  Outcome scan(int turn) override {
    const Stopwatch watch;
    // There is no index on f, so the whole table is read. Matching rows with v of 5 and 7 answer
    // "2 12".
    Statement sum(database_,
                  "SELECT count(*), sum(v) FROM item" + std::to_string(turn) + " WHERE f = 0");
    sum.step();
    const std::string answer =
        std::to_string(sum.integer(0)) + ' ' + std::to_string(sum.integer(1));
    sum.reset();
    return {watch.seconds(), answer};
  }

  Outcome group(int turn) override {
    const Stopwatch watch;
    Statement groups(database_,
                     "SELECT g, count(*), sum(v) FROM item" + std::to_string(turn) + " GROUP BY g");
    std::vector<std::array<int64_t, 3>> folded;
    while (groups.step())
      folded.push_back({groups.integer(0), groups.integer(1), groups.integer(2)});
    // Taken before fold_rows, so the time covers the query and the fetching of its rows but not
    // the folding.
    const double seconds = watch.seconds();
    return {seconds, fold_rows(std::move(folded))};
  }

  void drop_items(int turn) override { database_.exec("DROP TABLE item" + std::to_string(turn)); }

 private:
  // A part of the last level is visited with the row that named it, and asks for nothing more.
  // The rows are read before the next visit reuses the statement.
  void visit(int32_t id, int64_t x, int depth, TraversalSums& sums) {
    sums.add(id, x);
    // Parts reached by several paths are visited once for each path. With three connections a part
    // and a depth of 2, add would run 1 + 3 + 9 = 13 times.
    if (depth == kTraversalDepth) return;
    std::vector<std::pair<int32_t, int64_t>> targets;
    for (connected_->bind(1, id); connected_->step();) {
      targets.emplace_back(static_cast<int32_t>(connected_->integer(0)), connected_->integer(1));
    }
    // The loop above ran to the last row, which reset connected_, so the deeper visits can bind it
    // again while this level goes on from its own targets.
    for (const auto& [target, target_x] : targets) visit(target, target_x, depth + 1, sums);
  }

  // Opens no transaction itself: create_parts and insert put BEGIN and COMMIT around it. Without
  // them every row would be a commit of its own, with its own sync.
  void store(std::span<const Part> parts) {
    Statement part(database_, "INSERT INTO part VALUES (?1, ?2, ?3, ?4, ?5)");
    Statement conn(database_, "INSERT INTO conn VALUES (?1, ?2, ?3)");
    for (const Part& p : parts) {
      part.bind(1, p.id).bind(2, p.type).bind(3, p.x).bind(4, p.y).bind(5, p.build).run();
      for (int n = 0; n < kConnections; ++n) conn.bind(1, p.id).bind(2, p.to[n]).bind(3, n).run();
    }
  }

  std::string file_;
  // Must stay above the two statements: members are destroyed in reverse order, so these are
  // finalized before the connection closes.
  Database database_;
  std::unique_ptr<Statement> lookup_;
  std::unique_ptr<Statement> connected_;
};

}  // namespace

// Opens the file, creating it when missing, and switches it to WAL, so a failure of either throws
// from here. The tables come later, from create_parts and load.
std::unique_ptr<Peer> make_sqlite_peer(const std::string& file) {
  return std::make_unique<SqlitePeer>(file);
}

}  // namespace rv::bench
