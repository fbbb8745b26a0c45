/*
 * Starts from a server without a schema, reserves the first ids, enters the names of the
 * meta-schema, and then checks name lookup and schema commits. init() fills `ids`, and
 * create_meta_schema() builds the name structure, the names and two classes on top of them. Later
 * steps pick ids by position, so nothing that uses `ids` can come before init(). What
 * create_meta_schema() writes lasts only if the test commits it.
 */
#include "system/oos/oos_fixture.h"

namespace rv::test {
namespace {

// The least of a meta-schema that the server needs to find names: the reserved ids 0 to 11.
class Schema : public OosTest {
 protected:
  // Serves as a relationship id from an attribute to its owner; no object with this id is created
  // here.
  static constexpr oid_t kOwner = 7101;

  // The vector is resized first because the buffer lies over it and so offers exactly `count`
  // places.
  sts_status init(size_t count = kOosReservedIds) {
    ids.resize(count);
    OutBuffer<oid_t> out(ids);
    return rvs_oos_init_ctx(link(), tid, out);
  }

  // The key is stored as given, while lookups ignore case, so callers pass lower case. The entry
  // is not unique, which lets two objects share the name "size".
  void name(oid_t oid, oid_t class_id, std::string_view lower_case) {
    WriteStreamWriter out;
    out.id(ids[10]).unique_flag(false).key(text_bytes(lower_case)).op(WriteOp::kInsert);
    EXPECT_OK(send(RecordKind::kEntryPoint, out.id(class_id).list({&oid, 1}).end().end()));
  }

  void create_meta_schema() {
    EXPECT_OK(init());
    // The structure for ids[10] has to exist before name() can enter anything under that id.
    EXPECT_OK(rvs_att_eps_struct_make_ctx(link(), tid, ids[10], 0, Ids(ids).first(10), 0,
                                          EntryKind::kValue, false, false, kNoWait, nullptr));
    // Position ties a name to its id: "rvattribute" is third and gets ids[2], which the tests then
    // use as the class of attributes.
    size_t i = 0;
    for (const char* text : {"rvclass", "rvobject", "rvattribute", "rvrelationship", "rvtype",
                             "rvindex", "rventrypointdictionary", "rvmethod", "rvmetaclass",
                             "rvnamespace", "rvname", "rvdefaultvalue"}) {
      name(ids[i++], ids[0], text);
    }
    // create() puts objects into the extent of their class, so these two must be classes before
    // the tests create any.
    make_classes({ids[0], ids[2]});
  }

  sts_status find(std::string_view text, oid_t class_id, oid_t owner = 0, oid_t relationship = 0) {
    // Cleared first, so that a lookup without a hit leaves 0 and not the object found by an
    // earlier call.
    found = 0;
    return rvs_mob_get_schema_obj_ctx(link(), 0, 0, 0, {&class_id, 1}, text, owner, relationship,
                                      &found, kNoWait);
  }

  // The ids read are dropped. Callers use the status alone, to tell whether a meta-schema is
  // there.
  sts_status discover() {
    IdList room(kOosMetaSchemaIds);
    OutBuffer<oid_t> out(room);
    return rvs_mob_get_meta_schema_ids_ctx(link(), 0, 0, out, kNoWait);
  }

  IdList ids;
  oid_t found = 0;
};

TEST_F(Schema, AnAbandonedInitialisationCanBeRepeated) {
  EXPECT_STATUS(discover(), sts::rvs::KEYNOTFOUND);
  // One id fewer than the reserved count is refused.
  EXPECT_STATUS(init(kOosReservedIds - 1), sts::rvs::INCOMPVERSION);
  abort();
  create_meta_schema();
  abort();
  // The abort has taken back the ids, the structure and the names together, so the same steps can
  // run again from the start.
  EXPECT_STATUS(discover(), sts::rvs::KEYNOTFOUND);
  create_meta_schema();
  commit();
  EXPECT_STATUS(init(), sts::rvs::KEYEXISTS);
}

TEST_F(Schema, NamesAreFoundAfterARestartInAnyCaseAndByOwner) {
  create_meta_schema();
  const oid_t attribute_class = ids[2];
  const oid_t person = create_one(ids[0]);
  const IdList sizes = create(attribute_class, std::vector<Attributes>(2));
  name(person, ids[0], "person");
  // Both attributes get the same name in the same class; just sizes[1] is given an owner in the
  // next step.
  for (const oid_t size : sizes) name(size, attribute_class, "size");
  EXPECT_OK(change_successors(sizes[1], WriteOp::kInsert, kOwner, {person}));
  commit();
  restart();

  EXPECT_OK(find("PerSON", ids[0]));
  EXPECT_EQ(found, person);
  EXPECT_STATUS(find("person", attribute_class), sts::rvs::KEYNOTFOUND);
  // Without an owner relationship, the two "size" entries cannot be told apart.
  EXPECT_STATUS(find("Size", attribute_class), sts::rvs::MULTDEFINEDPROP);
  // Owner `person` selects sizes[1], owner 0 selects sizes[0], which has no owner, and owner 1
  // matches neither, so `found` stays 0.
  for (const auto& [owner, expected] : {std::pair(person, sizes[1]), {0, sizes[0]}, {1, 0}}) {
    find("Size", attribute_class, owner, kOwner);
    EXPECT_EQ(found, expected);
  }
  EXPECT_STATUS(find(std::string(257, 'x'), ids[0]), sts::rvs::INVKEYLEN);
}

TEST_F(Schema, ACommitOnAStaleSchemaIsAborted) {
  create_meta_schema();
  const IdList person{create_one(ids[0])};
  const ltime known = commit();

  EXPECT_OK(change_successors(person[0], WriteOp::kInsert, kOwner, {1}));
  ltime changed = 0;
  ltime schema_time = 0;
  // The `true` marks this commit as a schema change, and its time becomes the schema time of the
  // server.
  EXPECT_OK(rvs_oos_commit_ctx(link(), tid, person, true, known, &changed));
  EXPECT_OK(rvs_oos_schema_time_ctx(link(), &schema_time));
  EXPECT_EQ(schema_time, changed);

  // `known` was taken before the schema change, so a commit that relies on it is aborted, while
  // one that gives `changed` goes through.
  for (const ltime time : {known, changed}) {
    EXPECT_OK(rvs_tran_start_ctx(link(), 0, &tid, 0));
    EXPECT_STATUS(rvs_oos_commit_ctx(link(), tid, person, false, time, nullptr),
                  time == known ? sts::rvs::SCHEMATRANABORTED : sts::OK);
    // The transaction is over after either outcome, so there is nothing left to abort.
    EXPECT_STATUS(rvs_tran_abort_ctx(link(), tid), sts::rvs::INVTRANID);
  }
}

}  // namespace
}  // namespace rv::test
