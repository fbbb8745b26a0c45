// Ravonel through its client library: the object calls for the OO1 work, SQL for scan and group.

#include <ravonel/ravonel.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "peers.h"

namespace rv::bench {
namespace {

// One connection to the database with the error state that goes with it. A status has to be
// checked through the Context that made the call, since check() takes its message from there.
// Copying is barred because the destructor disconnects and frees the handle.
class Context {
 public:
  explicit Context(const std::string& database) {
    check(RvCtxAllocateContext(&context_), "allocate");
    check(RvCtxConnectDatabase(context_, "localhost", database.c_str(), nullptr, nullptr),
          "connect");
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() {
    RvCtxDisconnectDatabase(context_);
    RvCtxFreeContext(context_);
  }

  // Lets a Context be passed straight to the client library's calls.
  operator RvContext() const { return context_; }

  void check(sts_status status, const char* what) const {
    if (!RV_SUCCEEDED(status)) {
      throw std::runtime_error(std::string("ravonel: ") + what + ": " + RvCtxError(context_));
    }
  }

  // One statement; a query's rows, each as integers.
  std::vector<std::vector<int64_t>> sql(const std::string& text) {
    // The statement handle is allocated on first use and serves every later call on this Context.
    if (!statement_) check(RvCtxSQLAllocStmt(context_, &statement_), "allocate a statement");
    check(RvCtxSQLExecDirect(context_, statement_, text.c_str()), text.c_str());
    RvSQLStmtType type = 0;
    check(RvCtxSQLGetStmtType(context_, statement_, &type), "statement type");
    std::vector<std::vector<int64_t>> rows;
    // Anything but a SELECT has no rows to fetch, so CREATE, DELETE and COMMIT return an empty
    // list.
    if (type != RVSQL_SELECT) return rows;
    uint32_t columns = 0;
    check(RvCtxSQLNumResultCols(context_, statement_, &columns), "columns");
    RvCtxHandle stream = 0;
    check(RvCtxSQLOpenStream(context_, &stream, statement_), "open the result");
    for (;;) {
      // The end of the stream is tested before check(), so that it ends the loop and is never
      // reported as an error.
      const sts_status status = RvCtxSQLNext(context_, stream);
      if (status == RAVONEL_ENDOFSTREAM) break;
      check(status, "next row");
      std::vector<int64_t>& row = rows.emplace_back();
      // Result columns are numbered from 1, while the row vector they go into counts from 0.
      for (uint32_t column = 1; column <= columns; ++column) row.push_back(integer(stream, column));
    }
    check(RvCtxCloseStream(context_, stream), "close the result");
    return rows;
  }

 private:
  // The call reports the type it stored, and only that member of the union is read. Doubles and
  // floats lose their fraction: 2.9 becomes 2. NULL becomes 0, as in the PostgreSQL peer, so that
  // sums over no rows agree. A type not listed throws, so it cannot pass as a wrong number.
  int64_t integer(RvCtxHandle stream, uint32_t column) {
    union {
      int16_t s;
      int32_t i;
      int64_t l;
      double d;
      float f;
      RvNumeric n;
    } value{};
    RvTypeCode type = 0;
    uint32_t size = sizeof value;
    check(RvCtxSQLGetRowValue(context_, stream, column, &type, &value, &size), "row value");
    switch (type) {
      case RV_SHORT:
        return value.s;
      case RV_INTEGER:
        return value.i;
      case RV_LONG:
        return value.l;
      case RV_DOUBLE:
        return static_cast<int64_t>(value.d);
      case RV_FLOAT:
        return static_cast<int64_t>(value.f);
      case RV_NUMERIC: {
        int64_t result = 0;
        check(RvNumericToLong(&result, &value.n), "numeric");
        return result;
      }
      case RV_NULL:
        return 0;
      default:
        throw std::runtime_error("ravonel: a result of type " + std::to_string(type));
    }
  }

  RvContext context_ = nullptr;
  RvCtxHandle statement_ = 0;
};

// The ids of the schema objects that the work uses, read in a version access.
struct PartSchema {
  RvOid part = 0;
  RvOid id = 0, type = 0, x = 0, y = 0, build = 0;
  RvOid conn = 0;
  RvOid index = 0;

  // The class comes first, because the attribute and relationship calls take its id. The names are
  // those of the CREATE CLASS statement in create_parts, where type, x and y are called ptype,
  // xpos and ypos; a change there has to be made here too.
  static PartSchema read(Context& context) {
    PartSchema schema;
    context.check(RvCtxStartVersionAccess(context, nullptr), "version access");
    context.check(RvCtxGetClass(context, &schema.part, "Part"), "class Part");
    const std::pair<RvOid*, const char*> attributes[] = {{&schema.id, "id"},
                                                         {&schema.type, "ptype"},
                                                         {&schema.x, "xpos"},
                                                         {&schema.y, "ypos"},
                                                         {&schema.build, "build"}};
    for (const auto& [oid, name] : attributes) {
      context.check(RvCtx_GetClassAttribute(context, oid, schema.part, name), name);
    }
    context.check(RvCtx_GetClassRelationship(context, &schema.conn, schema.part, "conn"), "conn");
    context.check(RvCtxGetIndex(context, &schema.index, "part_id"), "index part_id");
    context.check(RvCtxEndVersionAccess(context), "end version access");
    return schema;
  }
};

class RavonelPeer final : public Peer {
 public:
  // batch_ is initialized by a call on context_, so context_ must stay declared before it: members
  // are initialized in the order of their declaration, not of this list.
  explicit RavonelPeer(const std::string& database)
      : database_(database),
        context_(database),
        batch_(
            static_cast<uint32_t>(RvCtxGetConfigurationInfo(context_, RV_MAX_BUFFERED_OBJECTS))) {}

  std::string_view name() const override { return "ravonel"; }

  // Has to run before the other work, since it fills schema_ and oid_of_. The class and index are
  // committed before their ids are read.
  void create_parts(std::span<const Part> parts) override {
    context_.sql(
        "CREATE CLASS Part (id INTEGER NOT NULL, ptype VARCHAR(10), xpos INTEGER, ypos INTEGER, "
        "build INTEGER, conn RELATIONSHIP (Part))");
    context_.sql("CREATE UNIQUE INDEX part_id ON Part (id)");
    context_.sql("COMMIT");
    schema_ = PartSchema::read(context_);

    // All parts are stored before any is connected. A part may name one that comes later in the
    // list, and connect() can only find targets that store_parts() has entered in oid_of_.
    check(RvCtxStartTransaction(context_, 0), "start");
    store_parts(parts);
    commit();
    check(RvCtxStartTransaction(context_, 0), "start");
    for (const Part& part : parts) connect(part);
    commit();
  }

  Outcome lookup(std::span<const int32_t> ids) override {
    check(RvCtxStartVersionAccess(context_, nullptr), "version access");
    // Loading comes before the clock, so the time covers the index lookups and the reads of
    // values, not the fetching of the parts. Parts inserted in earlier turns are loaded too.
    load_all_parts();
    const Stopwatch watch;
    int64_t sum = 0;
    for (const int32_t id : ids) {
      const RvOid oid = find(id);
      int32_t x = 0, y = 0;
      // Zeroed for each part and larger than the 10 characters of ptype, so the text ends in a
      // null and its length can be taken from it.
      char type[16] = {};
      read(oid, schema_.x, &x, sizeof x);
      read(oid, schema_.y, &y, sizeof y);
      read(oid, schema_.type, type, sizeof type);
      sum += x + y + static_cast<int64_t>(std::string_view(type).size());
    }
    const double seconds = watch.seconds();
    check(RvCtxEndVersionAccess(context_), "end version access");
    return {seconds, std::to_string(sum)};
  }

  // Cold means that this client has given up its copies of the parts; nothing here empties the
  // server's own cache. Preparing the cache and finding the root come before the clock, while a
  // cold run's load_levels() is inside it. visit() then does the same walk in both cases.
  Outcome traverse(int32_t start, bool cold) override {
    check(RvCtxStartVersionAccess(context_, nullptr), "version access");
    if (cold) {
      drop_all_parts();
    } else {
      load_all_parts();
    }
    const RvOid root = find(start);
    const Stopwatch watch;
    if (cold) load_levels(root);
    TraversalSums sums;
    visit(root, 0, sums);
    const double seconds = watch.seconds();
    check(RvCtxEndVersionAccess(context_), "end version access");
    return {seconds, sums.text()};
  }

  // Storing and connecting share one transaction, and again every part is stored before the first
  // is connected, since new parts may refer to each other.
  Outcome insert(std::span<const Part> parts) override {
    const Stopwatch watch;
    check(RvCtxStartTransaction(context_, 0), "start");
    store_parts(parts);
    for (const Part& part : parts) connect(part);
    commit();
    return {watch.seconds(), std::to_string(parts.size())};
  }

  // Contexts are connected and object ids looked up before plan.run, so the timed part is only
  // start, set and commit. Each client has a Context of its own, because a transaction belongs to
  // one. The clients only read `targets` and `schema_`, and an unknown part id throws from at()
  // before any commit is made.
  Outcome commits(const CommitPlan& plan) override {
    std::vector<std::unique_ptr<Context>> clients;
    for (int c = 0; c < plan.clients; ++c) clients.push_back(std::make_unique<Context>(database_));
    std::vector<std::vector<RvOid>> targets(plan.clients);
    for (int c = 0; c < plan.clients; ++c) {
      for (int n = 0; n < plan.commits_per_client; ++n) {
        targets[c].push_back(oid_of_.at(CommitPlan::part_of(c, n)));
      }
    }
    return plan.run([&](int c) {
      Context& client = *clients[c];
      for (int n = 0; n < plan.commits_per_client; ++n) {
        const int32_t value = plan.first_value + n;
        client.check(RvCtxStartTransaction(client, 0), "start");
        client.check(RvCtx_SetValue(client, targets[c][n], schema_.x, RV_INTEGER, &value, 0), "x");
        client.check(RvCtxCommitTransaction(client, nullptr, nullptr), "commit");
      }
    });
  }

  // Count and sum come from SQL, but the connections are walked object by object, so the links
  // themselves are checked against PostgreSQL's conn table. The text must keep the layout of the
  // other peers: count, sum, then the connection sums.
  std::string checksum() override {
    check(RvCtxStartVersionAccess(context_, nullptr), "version access");
    const int64_t count = context_.sql("SELECT COUNT(*) FROM Part").at(0).at(0);
    const int64_t sum = context_.sql("SELECT SUM(xpos) FROM Part").at(0).at(0);
    load_all_parts();
    ConnectionSums connections;
    for (const auto& [id, oid] : oid_of_) {
      for (const RvOid target : successors(oid)) {
        int32_t to = 0;
        read(target, schema_.id, &to, sizeof to);
        connections.add(id, to);
      }
    }
    check(RvCtxEndVersionAccess(context_), "end version access");
    return std::to_string(count) + ' ' + std::to_string(sum) + ' ' + connections.text();
  }

  Outcome load(int turn, std::span<const Item> items) override {
    const std::string name = item_class(turn);
    context_.sql(
        "CREATE CLASS " + name +
        " (k INTEGER NOT NULL, g INTEGER NOT NULL, v INTEGER NOT NULL, f INTEGER NOT NULL)");
    context_.sql("CREATE UNIQUE INDEX " + name + "_k ON " + name + " (k)");
    context_.sql("COMMIT");
    RvOid item = 0;
    RvOid attributes[4] = {};
    // The class, its index and the attribute ids are ready before the clock starts, so only
    // creating, filling and committing the items is timed.
    check(RvCtxStartVersionAccess(context_, nullptr), "version access");
    check(RvCtxGetClass(context_, &item, name.c_str()), "item class");
    const char* names[4] = {"k", "g", "v", "f"};
    for (int a = 0; a < 4; ++a) {
      check(RvCtx_GetClassAttribute(context_, &attributes[a], item, names[a]), names[a]);
    }
    check(RvCtxEndVersionAccess(context_), "end version access");

    const Stopwatch watch;
    std::vector<RvOid> oids;
    // One transaction for each kItemsPerCommit items, filled in batches of at most batch_. With
    // 250000 items the transactions take 100000, 100000 and 50000.
    for (size_t first = 0; first < items.size(); first += kItemsPerCommit) {
      const size_t end = std::min(items.size(), first + kItemsPerCommit);
      check(RvCtxStartTransaction(context_, 0), "start");
      // What the last commit stored need not stay in this client's cache.
      free(oids);
      oids.resize(end - first);
      for (size_t from = first; from < end; from += batch_) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(batch_, end - from));
        // `from - first` is the batch's offset within this transaction, so `oids` ends up holding
        // all of the transaction's objects for the next round to free.
        RvOid* created = oids.data() + (from - first);
        check(RvCtx_CreateNumObjects(context_, count, created, item), "create items");
        for (uint32_t n = 0; n < count; ++n) {
          const Item& values = items[from + n];
          const int32_t* fields[4] = {&values.k, &values.g, &values.v, &values.f};
          for (int a = 0; a < 4; ++a) {
            check(RvCtx_SetValue(context_, created[n], attributes[a], RV_INTEGER, fields[a], 0),
                  "item value");
          }
        }
      }
      commit();
    }
    return {watch.seconds(), std::to_string(items.size())};
  }

  Outcome scan(int turn) override {
    // UNFILTERED: one row of the two set functions over the whole class.
    return query("SELECT UNFILTERED COUNT(*), SUM(v) FROM " + item_class(turn) + " WHERE f = 0",
                 false);
  }

  Outcome group(int turn) override {
    return query("SELECT g, COUNT(*), SUM(v) FROM " + item_class(turn) + " GROUP BY g", true);
  }

  void drop_items(int turn) override {
    // A class goes only once it has no instances.
    context_.sql("DELETE FROM " + item_class(turn));
    context_.sql("COMMIT");
    context_.sql("DROP CLASS " + item_class(turn));
    context_.sql("COMMIT");
  }

 private:
  // Large enough that a commit is not what the load measures.
  static constexpr size_t kItemsPerCommit = 100000;

  // load, scan, group and drop_items all take the class name from here, so they agree on it: turn
  // 2 works on Item2.
  static std::string item_class(int turn) { return "Item" + std::to_string(turn); }

  void check(sts_status status, const char* what) const { context_.check(status, what); }

  void commit() { check(RvCtxCommitTransaction(context_, nullptr, nullptr), "commit"); }

  // Needs an open transaction, which the caller commits. The buffer is reused for each batch, and
  // the last may fill only part of it. Each id is entered in oid_of_ at once, so that connect()
  // can find the part before the commit.
  void store_parts(std::span<const Part> parts) {
    std::vector<RvOid> oids(batch_);
    for (size_t first = 0; first < parts.size(); first += batch_) {
      const auto count = static_cast<uint32_t>(std::min<size_t>(batch_, parts.size() - first));
      check(RvCtx_CreateNumObjects(context_, count, oids.data(), schema_.part), "create parts");
      for (uint32_t n = 0; n < count; ++n) {
        const Part& part = parts[first + n];
        const RvOid oid = oids[n];
        oid_of_[part.id] = oid;
        check(RvCtx_SetValue(context_, oid, schema_.id, RV_INTEGER, &part.id, 0), "id");
        check(RvCtx_SetValue(context_, oid, schema_.type, RV_STRING, part.type.c_str(), 0), "type");
        check(RvCtx_SetValue(context_, oid, schema_.x, RV_INTEGER, &part.x, 0), "x");
        check(RvCtx_SetValue(context_, oid, schema_.y, RV_INTEGER, &part.y, 0), "y");
        check(RvCtx_SetValue(context_, oid, schema_.build, RV_INTEGER, &part.build, 0), "build");
      }
    }
  }

  // The part and all its targets must already be in oid_of_; at() throws for one that is not,
  // before anything is connected.
  void connect(const Part& part) {
    RvOid targets[kConnections];
    for (int n = 0; n < kConnections; ++n) targets[n] = oid_of_.at(part.to[n]);
    check(
        RvCtx_AddNumSuccessors(context_, oid_of_.at(part.id), schema_.conn, kConnections, targets),
        "connect");
  }

  // Through the index, as an application that knows only the id would.
  RvOid find(int32_t id) {
    // The index call takes an array of pointers, one for each key value. `count` goes in as the
    // room in `oid` and comes back as the number found, so an unknown id leaves something other
    // than 1 and throws.
    const void* key[1] = {&id};
    RvOid oid = 0;
    uint32_t count = 1;
    check(RvCtx_GetObjectsFromIndex(context_, &count, &oid, const_cast<void* const*>(key), 1,
                                    schema_.index, schema_.part),
          "index lookup");
    if (count != 1) throw std::runtime_error("ravonel: no part " + std::to_string(id));
    return oid;
  }

  // `size` is this function's own copy, so whatever the call writes back through the pointer does
  // not reach the caller.
  void read(RvOid oid, RvOid attribute, void* buffer, uint32_t size) {
    check(RvCtx_GetValue(context_, oid, attribute, nullptr, buffer, nullptr, &size, nullptr),
          "get value");
  }

  std::vector<RvOid> all_parts() const {
    std::vector<RvOid> oids;
    for (const auto& [id, oid] : oid_of_) oids.push_back(oid);
    return oids;
  }

  void load_all_parts() { load(all_parts()); }

  // Splits the request into calls of at most batch_ objects: with a batch_ of 1000, 2500 ids take
  // calls of 1000, 1000 and 500. An empty list makes no call.
  void load(std::span<const RvOid> oids) {
    for (size_t first = 0; first < oids.size(); first += batch_) {
      const auto count = static_cast<uint32_t>(std::min<size_t>(batch_, oids.size() - first));
      check(RvCtxLoadNumObjects(context_, count, oids.data() + first, RV_LOAD_FULL_OBJECT), "load");
    }
  }

  void drop_all_parts() { free(all_parts()); }

  // Gives up the client's copies only. The objects stay in the database, where later turns and
  // checksum() still find them.
  void free(std::span<const RvOid> oids) {
    for (size_t first = 0; first < oids.size(); first += batch_) {
      const auto count = static_cast<uint32_t>(std::min<size_t>(batch_, oids.size() - first));
      check(RvCtxFreeNumObjects(context_, count, oids.data() + first), "free");
    }
  }

  std::vector<RvOid> successors(RvOid oid) {
    // Room for one more than a part should have, so that a surplus connection shows up in the sums
    // instead of being cut off unnoticed.
    RvOid targets[kConnections + 1];
    uint32_t count = kConnections + 1;
    check(RvCtx_GetSuccessors(context_, &count, targets, oid, schema_.conn), "successors");
    return {targets, targets + count};
  }

  // Brings in each level of the traversal with one request, before the next is known.
  void load_levels(RvOid root) {
    std::unordered_set<RvOid> loaded;
    std::vector<RvOid> level = {root};
    for (int depth = 0; depth <= kTraversalDepth; ++depth) {
      std::vector<RvOid> wanted;
      for (const RvOid oid : level) {
        // Only a part's first appearance is requested: a level of 2, 3, 3 asks for 2 and 3. Its
        // successors need no second look later, because the first appearance was at the same depth
        // or nearer the root and has already led to them.
        if (loaded.insert(oid).second) wanted.push_back(oid);
      }
      load(wanted);
      // visit() does not follow the connections of the last level, so no further level is
      // gathered.
      if (depth == kTraversalDepth) break;
      std::vector<RvOid> next;
      for (const RvOid oid : wanted) {
        for (const RvOid target : successors(oid)) next.push_back(target);
      }
      level = std::move(next);
    }
  }

  // Unlike load_levels(), this visits a part again for each path that leads to it, so the sums
  // count paths and match PostgreSQL's. It stops after adding the parts at kTraversalDepth.
  void visit(RvOid oid, int depth, TraversalSums& sums) {
    int32_t id = 0;
    int32_t x = 0;
    read(oid, schema_.id, &id, sizeof id);
    read(oid, schema_.x, &x, sizeof x);
    sums.add(id, x);
    if (depth == kTraversalDepth) return;
    for (const RvOid target : successors(oid)) visit(target, depth + 1, sums);
  }

  // The clock covers opening the version access, compiling and running the statement and fetching
  // its rows, but not building the answer. `many_rows` chooses between the first two columns of a
  // single row and a fold of three-column rows.
  Outcome query(const std::string& text, bool many_rows) {
    const Stopwatch watch;
    check(RvCtxStartVersionAccess(context_, nullptr), "version access");
    const auto rows = context_.sql(text);
    check(RvCtxEndVersionAccess(context_), "end version access");
    const double seconds = watch.seconds();
    if (!many_rows) {
      return {seconds, std::to_string(rows.at(0).at(0)) + ' ' + std::to_string(rows.at(0).at(1))};
    }
    std::vector<std::array<int64_t, 3>> folded;
    for (const auto& row : rows) folded.push_back({row.at(0), row.at(1), row.at(2)});
    return {seconds, fold_rows(std::move(folded))};
  }

  std::string database_;
  Context context_;
  // The most objects handed to one call, as the library's configuration gives it. The batching
  // loops advance by this amount, so it must be at least 1.
  uint32_t batch_;
  PartSchema schema_;
  // From part id to object id, for every part stored through this peer. commits(), connect(),
  // checksum() and the loading of all parts rely on it, so a part stored by other means would be
  // missed.
  std::unordered_map<int32_t, RvOid> oid_of_;
};

}  // namespace

std::vector<std::vector<int64_t>> ravonel_sql(const std::string& database,
                                              const std::vector<std::string>& statements) {
  Context context(database);
  std::vector<std::vector<int64_t>> rows;
  // All statements share one connection, and each result replaces the one before. The outcome is
  // empty if the list is empty or the last statement is not a query. Nothing is committed here
  // beyond what the statements themselves do.
  for (const std::string& statement : statements) rows = context.sql(statement);
  return rows;
}

std::unique_ptr<Peer> make_ravonel_peer(const std::string& database) {
  return std::make_unique<RavonelPeer>(database);
}

}  // namespace rv::bench
