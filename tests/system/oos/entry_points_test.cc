#include <algorithm>

#include "system/oos/oos_fixture.h"

namespace rv::test {
namespace {

using Listing = std::vector<std::pair<std::string, IdList>>;
using enum KeyOperator;

constexpr oid_t kText = 7001;
constexpr oid_t kTwin = 7002;

struct Range {
  std::string lower = "";
  KeyOperator lower_op = GE;
  std::string upper = "";
  KeyOperator upper_op = LE;
  bool forward = true;
  IdList classes = {};
  uint32_t at_least = 0;
};

class EntryPoints : public OosSchemaTest {
 protected:
  sts_status make(oid_t attribute, const IdList& classes, EntryKind kind, bool unique) {
    return rvs_att_eps_struct_make_ctx(link(), tid, attribute, 0, classes, 0, kind, unique, false,
                                       kNoWait, &failure.object);
  }

  sts_status change(oid_t attribute, std::string_view key, WriteOp op, oid_t class_id,
                    const IdList& ids) {
    WriteStreamWriter out;
    out.id(attribute).unique_flag(false).key(text_bytes(key)).op(op).id(class_id).list(ids);
    return send(RecordKind::kEntryPoint, out.end().end());
  }

  IdList under(oid_t attribute, std::string_view key, size_t batch, const IdList& classes = {}) {
    IdList result;
    IdList room(batch);
    OutBuffer<oid_t> ids(room);
    EpReadCursor cursor;
    uint32_t total = 0;
    do {
      EXPECT_OK(rvs_ep_read_objs_sl_ctx(link(), tid, attribute, 0, text_bytes(key), classes, ids,
                                        result.empty() ? &total : nullptr, &cursor, false,
                                        kNoWait));
      result.insert(result.end(), ids.filled().begin(), ids.filled().end());
    } while (cursor.list != 0 && !ids.empty());
    EXPECT_EQ(total, result.size());
    return result;
  }

  Listing list(oid_t attribute, const Range& range = {}) {
    uint32_t stream = 0;
    const sts_status started = rvs_ep_enum_start_ctx(
        link(), tid, attribute, &stream, 0, text_bytes(range.lower), uint32_t(range.lower_op),
        text_bytes(range.upper), uint32_t(range.upper_op), range.forward, false, range.classes,
        range.at_least ? EpCountFilter::kOn : EpCountFilter::kNone, range.at_least, uint32_t(GE), 0,
        uint32_t(ANY), kNoWait);
    if (started == sts::rvs::KEYNOTFOUND) return {};
    EXPECT_OK(started);

    Listing result;
    ByteVector key_room(kMaxEntryPointKeyLength + 1);
    IdList id_room(700);
    OutBuffer<uint8_t> key(key_room);
    OutBuffer<oid_t> ids(id_room);
    uint32_t length = 0;
    uint32_t count = 0;
    while (succeeded(rvs_mob_ep_enum_many_sl_ctx(link(), stream, key, &length, ids, &count))) {
      const std::string text(as_text(key.filled().first(length)));
      if (result.empty() || result.back().first != text) result.push_back({text, {}});
      IdList& members = result.back().second;
      members.insert(members.end(), ids.filled().begin(), ids.filled().end());
      std::ranges::sort(members);
    }
    EXPECT_EQ(std::tuple(count, length, ids.size()), std::tuple(0U, 0U, size_t{0}));
    EXPECT_OK(rvs_mob_ep_enum_end_ctx(link(), stream));
    return result;
  }

  std::string keys(const Range& range) {
    std::string result;
    for (const auto& [key, ids] : list(kText, range)) result += "<" + key + ">";
    return result;
  }
};

TEST_F(EntryPoints, MadeOverObjectsAnswerAsThoseKeptUpOneByOne) {
  const std::string long_text = "far " + std::string(70000, ' ') + "Common away";
  oid_t held_apart = 0;
  EXPECT_OK(rvs_mob_write_attvalue_ctx(link(), tid, &held_apart, text_bytes(long_text), 0,
                                       AttValueOp::kCreate, false, kNoWait));
  std::vector<Attributes> people{
      Attributes(), Attributes().string(kText, ""), Attributes().string(kText, "Echo echo ECHO"),
      Attributes().separate(kText, TypeCode::kText, long_text.size(), held_apart)};
  std::vector<std::vector<std::string>> words{{}, {}, {"echo"}, {"far", "common", "away"}};
  for (int i = 0; i < 2500; ++i) {
    const std::string word = "w" + std::to_string(i % 40);
    people.push_back(Attributes().string(kText, "COMMON " + word + " common"));
    words.push_back({"common", word});
  }
  const IdList ids = create(kPerson, people);
  const oid_t company = create_one(kCompany, Attributes().string(kText, "common"));
  commit();

  EXPECT_OK(make(kText, {kPerson, kCompany, kPerson, 9999}, EntryKind::kFullText, false));
  EXPECT_OK(make(kTwin, {}, EntryKind::kFullText, false));
  const auto change_all = [&](oid_t attribute, WriteOp op) {
    WriteStreamWriter out;
    out.id(attribute).unique_flag(false);
    for (size_t i = 0; i < ids.size(); ++i) {
      for (const std::string& word : words[i]) {
        out.key(text_bytes(word)).op(op).id(kPerson).list({&ids[i], 1}).end();
      }
    }
    out.key(text_bytes("common")).op(op).id(kCompany).list({&company, 1}).end();
    return send(RecordKind::kEntryPoint, out.end());
  };
  EXPECT_OK(change_all(kTwin, WriteOp::kInsert));
  commit();

  EXPECT_EQ(list(kText).size(), 44U);
  EXPECT_TRUE(list(kText) == list(kTwin));
  for (const oid_t attribute : {kText, kTwin}) {
    EXPECT_EQ(under(attribute, "common", 333).size(), 2502U);
    EXPECT_EQ(under(attribute, "common", 2501).back(), company);
    EXPECT_EQ(under(attribute, "common", 5, {kCompany}), IdList{company});
    EXPECT_EQ(under(attribute, "w7", 1).size(), 63U);
    EXPECT_OK(change_all(attribute, WriteOp::kRemove));
    EXPECT_EQ(list(attribute), Listing{});
  }
  abort();
  EXPECT_OK(rvs_att_eps_struct_unmake_ctx(link(), tid, kText, kNoWait));
  EXPECT_STATUS(rvs_att_eps_struct_unmake_ctx(link(), tid, kText, kNoWait), sts::rvs::NOSUCHATT);
  EXPECT_EQ(list(kTwin).size(), 44U);
}

TEST_F(EntryPoints, AStreamKeepsToItsBoundsAndFilters) {
  EXPECT_OK(make(kText, {}, EntryKind::kValue, false));
  for (const char* key : {"", "a", "b", "bb", "c"}) {
    EXPECT_OK(change(kText, key, WriteOp::kInsert, kPerson, {1}));
  }
  EXPECT_OK(change(kText, "b", WriteOp::kInsert, kCompany, {2, 3}));

  EXPECT_EQ(keys({}), "<><a><b><bb><c>");
  EXPECT_EQ(keys({"a", GE, "b", LE}), "<a><b>");
  EXPECT_EQ(keys({"a", GT, "c", LT}), "<b><bb>");
  EXPECT_EQ(keys({"a", GT, "bc", LE, false}), "<bb><b>");
  EXPECT_EQ(keys({"aa", GE, "ab", LE}), "");
  EXPECT_EQ(keys({.classes = {kCompany}}), "<b>");
  EXPECT_EQ(keys({.at_least = 3}), "<b>");

  EXPECT_STATUS(change(kText, "x", WriteOp::kRemove, kPerson, {1}), sts::rvs::EPNOTFOUND);
  EXPECT_STATUS(change(kText, "a", WriteOp::kRemove, kCompany, {1}), sts::rvs::NOSUCHCLASS);
  EXPECT_STATUS(change(kText, "x", WriteOp::kInsert, kPerson, {}), sts::rvs::INVNUMIDS);
  EXPECT_STATUS(change(kTwin, "x", WriteOp::kInsert, kPerson, {1}), sts::rvs::NOSUCHATT);
  EXPECT_EQ(keys({}), "<><a><b><bb><c>");
}

// In space 0 the ids of the bound objects name tree nodes and bags, which must not be touched.
TEST_F(EntryPoints, AUniqueDictionaryComesAndGoesWithoutHarm) {
  std::vector<Attributes> people(2);
  for (int i = 0; i < 500; ++i) {
    people.push_back(Attributes().integer(kText, i).integer(kTwin, std::min(i, 400)));
  }
  const IdList ids = create(kPerson, people);
  commit();

  EXPECT_STATUS(make(kTwin, {kPerson}, EntryKind::kValue, true), sts::rvs::KEYEXISTS);
  EXPECT_EQ(failure.object, ids[403]);
  EXPECT_OK(make(kTwin, {kPerson}, EntryKind::kValue, false));
  EXPECT_OK(make(kText, {kPerson}, EntryKind::kValue, true));
  EXPECT_EQ(under(kText, "7", 4), IdList{ids[9]});
  EXPECT_EQ(under(kText, "7", 4, {kCompany}), IdList{});

  EXPECT_STATUS(change(kText, "7", WriteOp::kInsert, kPerson, {ids[0]}), sts::rvs::KEYEXISTS);
  EXPECT_EQ(std::tuple(failure.object, failure.record, failure.key),
            std::tuple(ids[0], kText, "7"));
  EXPECT_STATUS(change(kText, "new", WriteOp::kInsert, kPerson, {ids[0], ids[1]}),
                sts::rvs::KEYEXISTS);
  EXPECT_OK(change(kText, "7", WriteOp::kRemove, kPerson, {ids[9]}));
  EXPECT_EQ(list(kText).size(), 499U);

  EXPECT_OK(rvs_att_eps_struct_unmake_ctx(link(), tid, kText, kNoWait));
  commit();
  EXPECT_EQ(extent(kPerson), ids);
  EXPECT_EQ(list(kTwin).size(), 401U);
  EXPECT_EQ(under(kTwin, "400", 1000).size(), 100U);
}

}  // namespace
}  // namespace rv::test
