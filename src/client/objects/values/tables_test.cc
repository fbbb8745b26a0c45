// The record sections of the two tables, which need no server.
#include <gmock/gmock.h>

#include "client/objects/session/user_appli.h"
#include "client/objects/values/attribute_table.h"
#include "client/objects/values/relationship_table.h"

namespace rv {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr oid_t kProperty = 4100;

ByteVector attribute_section(uint32_t count, uint8_t type, std::initializer_list<uint32_t> words,
                             const ByteVector& tail = {}) {
  ByteVector section;
  append_words(section, {kAttributeTag, count, kProperty});
  section.push_back(type);
  append_words(section, words);
  append_bytes(section, tail);
  return section;
}

ByteVector relationship_section(const RvOidArray& successors) {
  ByteVector section;
  append_words(section, {kRelationshipTag, 1});
  append_successor_entry(section, kProperty, successors);
  return section;
}

TEST(AttributeTable, WritesEachFormAsItWasRead) {
  const ByteVector sections[] = {
      attribute_section(1, RV_INTEGER, {4, 7}),
      attribute_section(1, RV_NULL, {0}),
      attribute_section(1, RV_STRING, {0}),
      attribute_section(1, RV_STRING, {kNullLength}, {0}),
      attribute_section(1, RV_SHORT_LIST, {8, 2, 0x00020001}),
      attribute_section(1, RV_STRING_LIST, {14, 2, 1}, {'a', 0xFF, 0xFF, 0xFF, 0xFF, 0}),
      attribute_section(1, RV_IMAGE, {8, 0u - 300, 9000}),
      attribute_section(1, RV_TEXT, {0u - 300, 9000}),
  };
  RvUserAppli app;
  for (const ByteVector& section : sections) {
    RvAttributeTable table;
    ASSERT_EQ(table.Decode(app, section), sts::SUCCESS) << app.error_record().text;
    table.FindOrAddEntry(kProperty + 1);  // absent, so not written
    ByteVector written;
    table.Encode(written);
    EXPECT_EQ(written, section);
    EXPECT_EQ(kSectionHeadSize + table.RecordSize(), section.size());
  }
}

TEST(AttributeTable, RefusesADamagedSectionAndKeepsItsEntries) {
  const std::pair<ByteVector, const char*> cases[] = {
      {attribute_section(1, RV_INTEGER, {2}, {1, 2}), "Wrong RvS32 value"},
      {attribute_section(1, RV_INTEGER, {kNullLength}, {0}), "Wrong RvS32 value"},
      {attribute_section(1, RV_NULL, {1}, {0}), "Wrong RvNil value"},
      {attribute_section(1, RV_INTEGER_LIST, {8, 2, 1}), "Wrong list value"},
      {attribute_section(1, RV_STRING_LIST, {8, 1, 100}), "Wrong list value"},
      {attribute_section(1, RV_STRING_LIST, {8, 0u - 1, 9000}), "Wrong list value"},
      {attribute_section(1, RV_STRING_LIST, {9, 1, kNullLength}, {1}), "Wrong list value"},
      {attribute_section(1, 13, {0}), "not compatible with type constraints"},
      {attribute_section(1, RV_MAX_TYPE, {0}), "not compatible with type constraints"},
      {attribute_section(1, RV_STRING, {kNullLength}, {1}), "Damaged"},
      {attribute_section(1, RV_STRING, {1000}), "Damaged"},
      {attribute_section(UINT32_MAX, RV_INTEGER, {4, 7}), "Damaged"},
      // A sound entry before the damaged one.
      {attribute_section(2, RV_INTEGER, {4, 7, kProperty + 1}, {RV_INTEGER, 2, 0, 0, 0, 1, 2}),
       "Wrong RvS32 value"},
  };
  RvUserAppli app;
  for (const auto& [section, complaint] : cases) {
    RvAttributeTable table;
    table.FindOrAddEntry(kProperty).value = RvValue::Integer(1);
    EXPECT_EQ(table.Decode(app, section), sts::INTERNALERROR) << complaint;
    EXPECT_THAT(app.error_record().text, HasSubstr(complaint));
    EXPECT_EQ(table.FindEntry(kProperty).value.AsInteger(), 1);
    EXPECT_EQ(table.size(), 1u) << complaint;

    // A load decodes into an empty table, which stays empty.
    RvAttributeTable loaded;
    EXPECT_EQ(loaded.Decode(app, section), sts::INTERNALERROR) << complaint;
    EXPECT_TRUE(loaded.empty()) << complaint;
  }
}

TEST(RelationshipTable, ReadsTheStoredListUnderEarlierChanges) {
  RvUserAppli app;
  RvRelationshipTable table;
  RvRelationshipEntry& unread = table.FindOrAppend(kProperty, false);
  unread.MarkChanged(true);
  unread.AddPending(9);
  unread.RemovePending(2);
  unread.RemovePending(3);
  unread.AddPending(3);
  table.FindOrAppend(kProperty + 1, false).AddPending(8);

  ASSERT_EQ(table.Merge(app, relationship_section({3, 2, 1})), sts::SUCCESS);
  EXPECT_THAT(table.Find(kProperty).successors(), ElementsAre(3, 1, 9));
  EXPECT_THAT(table.Find(kProperty).added(), ElementsAre(9));
  EXPECT_THAT(table.Find(kProperty).removed(), ElementsAre(2));
  EXPECT_THAT(table.Find(kProperty + 1).successors(), ElementsAre(8));
}

TEST(RelationshipTable, RemembersSentAdditionsUntilTheyAreRemoved) {
  RvRelationshipTable table;
  RvRelationshipEntry& entry = table.FindOrAppend(kProperty, true);
  for (const oid_t id : {1, 2, 3}) entry.AddPending(id);
  table.AfterSending();
  EXPECT_THAT(entry.added(), IsEmpty());

  entry.RemovePending(1);
  entry.RemovePending(2);
  entry.AddPending(2);
  EXPECT_THAT(entry.added_and_sent(), ElementsAre(2, 3));
}

}  // namespace
}  // namespace rv
