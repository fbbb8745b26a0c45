// The commands that show the bag or the tree behind a class, an index or a dictionary.

#include <algorithm>
#include <memory>
#include <source_location>

#include "ravonel/ravonel.h"
#include "tools/rv_ois/inspector.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

// Also the smallest width that "schema" accepts, so the heading "Schema Object Name" always fits.
constexpr int32_t kDefaultNameWidth = 24;
constexpr int kNetworkBufferKb = 128;

// What sets one kind of schema object apart from another. StructureTable and show_one work from
// these fields alone, so the three kinds share one path through the code.
struct SchemaKind {
  const char* label;
  const char* meta_class;
  const char* dictionary;  // of the server, from schema object to structure
  const char* keyed_by;    // the relationship to the object that is the key there, if another
  bool is_bag;
  // Takes its type from one lookup function, so the lookup of every kind must have that same
  // signature.
  decltype(&RvCtxGetClass) find;
  OptionSpec id_option;
  std::string_view usage;
};

constexpr SchemaKind kClass = {"Class",
                               "RvClass",
                               "class-instances",
                               nullptr,
                               true,
                               RvCtxGetClass,
                               {'c', "cid", kRequired},
                               "Usage: %s [OPTIONS] %s [-n <name> | -c <cid>] [-o <oid>] [-h]\n"
                               "  -n, --name=...  Full class name\n"
                               "  -c, --cid=...   Class object id\n"
                               "  -o, --oid=...   Internal Object id\n"
                               "  -h, --help      Display this help and exit\n"};
constexpr SchemaKind kIndex = {"Index",
                               "RvIndex",
                               "indexes",
                               nullptr,
                               false,
                               RvCtxGetIndex,
                               {'i', "idx", kRequired},
                               "Usage: %s [OPTIONS] %s [-n <name> | -i <idx>] [-o <oid>] [-h]\n"
                               "  -n, --name=...  Full index name\n"
                               "  -i, --idx=...   Index object id\n"
                               "  -o, --oid=...   Internal Object id\n"
                               "  -h, --help      Display this help and exit\n"};
// The only kind with `keyed_by`: its structure is filed under the object that RvEntryPointOf leads
// to, not under the dictionary's own id.
constexpr SchemaKind kDictionary = {
    "Dictionary",
    "RvEntryPointDictionary",
    "entry-points",
    "RvEntryPointOf",
    false,
    RvCtxGetEntryPointDictionary,
    {'d', "dict", kRequired},
    "Usage: %s [OPTIONS] %s [-n <name> | -d <dict>] [-o <oid>] [-h]\n"
    "  -n, --name=...  Full dictionary name\n"
    "  -d, --dict=...  Dictionary object id\n"
    "  -o, --oid=...   Internal Object id\n"
    "  -h, --help      Display this help and exit\n"};

// The table of structures. It reads the schema through the client API, beside the inspector.
class StructureTable {
 public:
  // `locate` is an internal object to look for in each structure.
  StructureTable(tool_options& options, int32_t name_width, oid_t locate)
      : inspector_(options), name_format_(sts_format("%%-%ds", name_width)), locate_(locate) {
    const auto text = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
    require(RvCtxAllocateContext(&context_));
    // The context is handed over before anything else can fail, so an exception from a later step
    // here still runs Closer.
    owner_.reset(context_);
    require(RvCtxSetConnectionOption(context_, RV_NETWORKTRANS_BUFSZ, kNetworkBufferKb));
    require(RvCtxSetConnectionOption(context_, RV_DATA_ACCESS_MODE, DATA_READONLY));
    require(RvCtxConnectDatabase(context_, text(options.host), options.database.c_str(),
                                 text(options.user), text(options.password)));
    // Schema reads take place within this version access, which Closer ends before it disconnects.
    require(RvCtxStartVersionAccess(context_, nullptr));
  }

  oid_t find(const SchemaKind& kind, const char* name) const {
    RvOid found = 0;
    require(kind.find(context_, &found, name));
    return found;
  }

  // These widths have to match the row format in print_row; both use name_format_ for the one
  // column whose width varies.
  void print_header() const {
    tool_print(
        "SchemaType:%s:Sch Obj Id:InternalType:Intl ObjId:Intl Class Name     :Entries   "
        ":Depth:Nodes     :Leaves    :Intl ObjId:\n",
        sts_format(name_format_, "Schema Object Name"));
  }

  void print_row(const SchemaKind& kind, oid_t schema_object) {
    char* name = nullptr;
    require(RvCtxMGetObjectFullName(context_, &name, schema_object));
    const std::string padded_name = sts_format(name_format_, name);
    // The client library allocated the name, so it goes back through RvMFree, and only after
    // padded_name has its own copy.
    RvMFree(name);

    const InternalObject structure = structure_of(kind, schema_object);
    // An object without a structure still gets a row, with zeros in place of the statistics.
    const rvs_index_statistics s =
        structure.oid != 0 ? measure(kind, structure.oid) : rvs_index_statistics();
    // The last column repeats the id being looked for if this structure contains it, and is 0
    // otherwise, so in a full listing the nonzero rows show where an object is stored.
    tool_print("%-10s:%s:%-10d:%-12s:%-10d:%-20s:%-10d:%-5d:%-10d:%-10d:%-10d:\n", kind.label,
               padded_name, schema_object,
               kind.is_bag ? "Bag"
               : s.kind    ? "Index(VS)"
                           : "Index",
               structure.oid, structure.class_name, s.entries, s.depth, s.nodes, s.leaves,
               s.found ? locate_ : 0);
  }

  void print_rows(const SchemaKind& kind) {
    RvCtxHandle stream = 0;
    require(RvCtxOpenInstancesStream(context_, &stream, kind.meta_class, 0));
    RvOid object = 0;
    // The end of the stream is tested first, because require is meant for real failures only.
    for (sts_status status;
         (status = RvCtxNextObject(context_, stream, &object)) != sts::ENDOFSTREAM;) {
      require(status);
      print_row(kind, object);
    }
    require(RvCtxCloseStream(context_, stream));
  }

 private:
  // The steps undo the constructor's in reverse order. Their results are ignored, since this runs
  // from a destructor and may meet a context that never connected.
  struct Closer {
    void operator()(RvContext context) const {
      RvCtxEndVersionAccess(context);
      RvCtxDisconnectDatabase(context);
      RvCtxFreeContext(context);
    }
  };

  // For statuses of the client API, whose error text comes from the context; calls on the
  // inspector's connection use tool_require. The default argument is evaluated at the call, so the
  // line reported is the caller's.
  void require(sts_status status,
               std::source_location where = std::source_location::current()) const {
    if (failed(status))
      tool_fail("ERROR in file %s at line %d\n%s\n", "rv_ois", where.line(), RvCtxError(context_));
  }

  oid_t dictionary_of(const SchemaKind& kind) {
    // Looking up a new name inserts 0, which stands for "not asked yet". A listing of many classes
    // thus asks the server for "class-instances" just once.
    oid_t& dictionary = dictionaries_[kind.dictionary];
    if (dictionary != 0) return dictionary;
    tool_require(rvs_dict_eval_ctx(inspector_.server, 0, 0, 0, text_bytes(kind.dictionary),
                                   &dictionary, kWaitForLocks));
    if (inspector_.traces) {
      const auto [entries, max_key_length] = inspector_.measure(0);
      tool_print("Dictionary 0x%x (%u) - %d %d\n", 0, 0, entries, max_key_length);
      // Called for its trace output only; the result is not needed.
      inspector_.describe(dictionary);
    }
    return dictionary;
  }

  // With id 0 when there is none.
  InternalObject structure_of(const SchemaKind& kind, oid_t key) {
    uint32_t count = 1;
    // Replaces the key by its successor. `count` is 1 on entry because `key` has room for a single
    // id.
    if (kind.keyed_by) require(RvCtxGetSuccessors(context_, &count, &key, key, kind.keyed_by));
    oid_t structure = 0;
    const sts_status status = rvs_dict_eval_ctx(inspector_.server, 0, dictionary_of(kind), 0,
                                                bytes_of(key), &structure, kWaitForLocks);
    // A schema object may have no structure, so a missing key leaves the id at 0 and is not a
    // failure.
    if (status != sts::rvs::KEYNOTFOUND) tool_require(status);
    return structure == 0 ? InternalObject() : inspector_.describe(structure);
  }

  // The server's count of a tree takes in what its inner nodes hold besides the leaves' entries,
  // which are all that the row shows. An inner node of fixed entries (bags, indexes of fixed-size
  // keys) counts its links, and the links of all inner nodes are one for each node below the root;
  // an inner node of variable entries counts its separators, one fewer than its links.
  static uint32_t inner_population(const rvs_index_statistics& s, bool variable_entries) {
    if (s.nodes == 0) return 0;
    // Every node except the root has one link to it. With 3 inner nodes and 10 leaves there are 13
    // nodes and 12 links; inner nodes of variable entries hold one separator fewer each, 12 - 3 =
    // 9.
    const uint32_t links = s.nodes + s.leaves - 1;
    return variable_entries ? links - s.nodes : links;
  }

  rvs_index_statistics measure(const SchemaKind& kind, oid_t structure) const {
    rvs_index_statistics s{};
    if (kind.is_bag) {
      rvs_bag_statistics bag{};
      tool_require(rvs_bag_stats_ctx(inspector_.server, 0, structure, locate_, 0, &bag));
      // Brings a bag's figures into the form of an index's. The kind is set to 0, which makes the
      // correction below treat its entries as fixed in size.
      s = {bag.depth, bag.entries, bag.nodes, bag.leaves, 0, bag.found};
    } else {
      tool_require(
          rvs_index_stats_ctx(inspector_.server, 0, structure, locate_, 0, &s, kWaitForLocks));
    }
    // Traces the server's own count, before the correction, so it can be higher than the one in
    // the row.
    if (inspector_.traces) {
      tool_print("%s 0x%x (%u) - %d %d %d %d %d%s\n",
                 kind.is_bag ? "Bag" : sts_format("Index(%d)", s.kind), structure, structure,
                 s.depth, s.entries, s.nodes, s.leaves, s.found,
                 s.found ? sts_format(" (%u)", locate_) : "");
    }
    // With 3 inner nodes, 10 leaves and fixed entries, a count of 512 becomes 500. min keeps the
    // unsigned count from wrapping below zero.
    s.entries -= std::min(s.entries, inner_population(s, s.kind != 0));
    return s;
  }

  Inspector inspector_;
  const std::string name_format_;
  const oid_t locate_;
  RvContext context_ = nullptr;
  // Declared after inspector_, so the client context is closed before the inspector's connection
  // goes.
  std::unique_ptr<RvContextRecord, Closer> owner_;
  std::map<std::string, oid_t> dictionaries_;
};

void show_one(const CommandLine& command, const SchemaKind& kind) {
  const GivenOptions given = command.parse(
      {{'n', "name", kRequired}, kind.id_option, {'o', "oid", kRequired}}, kind.usage);
  const char* name = given.argument('n');
  const oid_t id = tool_parse_id(given.argument(kind.id_option.letter, "0"));
  // Exactly one of name and id must be given: the two sides are equal when both are there or both
  // are missing. An id of 0 counts as missing.
  if ((name != nullptr) == (id != 0)) {
    tool_fail("Error: Argument missing: -n <name> | -%c <%s>\n", kind.id_option.letter,
              kind.id_option.long_name);
  }
  StructureTable table(command.options, kDefaultNameWidth, tool_parse_id(given.argument('o', "0")));
  const oid_t schema_object = name ? table.find(kind, name) : id;
  table.print_header();
  table.print_row(kind, schema_object);
}

}  // namespace

void ois_cmd_schema(const CommandLine& command) {
  constexpr int32_t kMaxNameWidth = 4096;
  const GivenOptions given =
      command.parse({{'o', "oid", kRequired}, {'s', "size", kRequired}},
                    "Usage: %s [OPTIONS] %s [-oh]\n"
                    "  -o, --oid=...   Internal Object id\n"
                    "  -s, --size=...  Display size for string types (default 24 characters)\n"
                    "  -h, --help      Display this help and exit\n");
  // A missing or small -s ends up at the default: 10 gives 24, while 60 stays 60.
  const int32_t width =
      std::clamp(tool_parse_number(given.argument('s', "0")), kDefaultNameWidth, kMaxNameWidth);
  StructureTable table(command.options, width, tool_parse_id(given.argument('o', "0")));
  table.print_header();
  // One table serves all three kinds, so they share its connections and the header is printed
  // once.
  for (const SchemaKind& kind : {kClass, kIndex, kDictionary}) table.print_rows(kind);
}

void ois_cmd_class(const CommandLine& command) { show_one(command, kClass); }
void ois_cmd_index(const CommandLine& command) { show_one(command, kIndex); }
void ois_cmd_dictionary(const CommandLine& command) { show_one(command, kDictionary); }

}  // namespace rv
