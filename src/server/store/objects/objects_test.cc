/*
 * Checks attribute and successor storage of managed objects by writing through the engine's calls
 * and comparing the reads with a simple model or a second way of reading. A fixture opens a
 * transaction, makes one object and keeps its id in `oid`, which its helpers use. Attribute edits
 * go through `set` into the task's buffer and reach the store with `objbuf_flush`, so a test
 * chooses which of the two states it reads. Tests of held reads also watch page pins, and others
 * count the ids left in a space to find objects that should have gone. The last tests keep index
 * trees in step with edits and compare two ways of building one.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <future>
#include <map>
#include <numeric>
#include <random>
#include <tuple>

#include "platform/system.h"
#include "server/store/objects/in_place.h"
#include "server/store/objects/indexes.h"
#include "server/store/objects/object_buffer.h"
#include "server/store/objects/support.h"
#include "server/store/trees/tree.h"
#include "server/store/values/object_value.h"
#include "support/engine_test.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

using IdList = std::vector<oid_t>;
using enum ValueSource;

constexpr oid_t kClass = 4097;
// These two serve as relationship tags in the insertion test and as attribute ids in the index
// tests.
constexpr oid_t kFirst = 5001;
constexpr oid_t kSecond = 5002;

// Ascending ids without gaps: sequence(10, 3) is {10, 11, 12}, and a count of 0 gives an empty
// list.
IdList sequence(oid_t first, size_t count) {
  IdList ids(count);
  std::iota(ids.begin(), ids.end(), first);
  return ids;
}

// One object without attributes or successors, in an open transaction.
class ManagedObject : public EngineTest {
 protected:
  // The attribute part comes first because its creation yields `oid`, under which the relationship
  // part is then written. Both start as three words, 12 bytes, with no entry behind them. The
  // transaction stays open for the test body.
  ManagedObject() {
    rur_tran_start(task(), 0);
    const uint32_t attributes[] = {kClass, kAttributeTag, 0};
    const uint32_t relationships[] = {kClass, kRelationshipTag, 0};
    raise_on_failure(objval_create(task(), ObjectSpace::kAttributes, kOosMobClass,
                                   element_bytes(attributes), oid));
    raise_on_failure(objval_write(task(), ObjectSpace::kRelationships, kOosRelPartClass, oid,
                                  element_bytes(relationships)));
  }

  // Made from `oid` at the time of the call, so it follows a test that moves `oid` to another
  // object.
  ListRef part() const { return mob_relref_make(oid); }

  // Collects a whole list in batches, with the cursor carrying the position from one read to the
  // next until nothing is left. A batch of 1 makes the reader resume after each successor.
  IdList successors(oid_t tag, size_t batch = 100) {
    IdList result;
    IdList room(batch);
    SuccessorCursor cursor;
    do {
      // A new OutBuffer over the same room for each read, so that filled() covers this batch and
      // not earlier ones.
      OutBuffer<oid_t> ids(room);
      EXPECT_OK(mob_read_tagged_succs(task(), part(), cursor, {&tag, 1}, ids));
      result.insert(result.end(), ids.filled().begin(), ids.filled().end());
    } while (cursor.left != 0);
    return result;
  }

  // Changes the buffer only; a stored read keeps giving the old value until objbuf_flush.
  sts_status set(oid_t attribute, TypeCode type, std::string_view contents) {
    return set_in(task(), oid, attribute, type, contents);
  }

  // Takes the task and the object as arguments so that a second task can write too.
  static sts_status set_in(rur_task& writer, oid_t object, oid_t attribute, TypeCode type,
                           std::string_view contents) {
    ByteVector entry;
    if (is_counted_type(type)) {
      // The count passed is the number of bytes, which fits elements of one byte. A list of wider
      // elements has to build its own entry, as the integer list of 3 elements in 12 bytes does
      // further down.
      append_counted_entry(entry, attribute, type, contents.size(), text_bytes(contents));
    } else {
      append_scalar_entry(entry, attribute, type, text_bytes(contents));
    }
    return objbuf_set_attvalue(writer, object, entry);
  }

  // A new object whose attribute 1 is `text`, and whose attributes from 2 on are `more`.
  oid_t make_object(std::string_view text, const std::vector<std::string>& more = {}) {
    // Overwrites the fixture's `oid`, so set, get and part() refer to the new object from here on.
    // It gets no relationship part.
    raise_on_failure(objval_create(task(), ObjectSpace::kAttributes, kOosMobClass,
                                   element_bytes(std::array{kClass, kAttributeTag, 0U}), oid));
    raise_on_failure(set(1, TypeCode::kString, text));
    for (size_t i = 0; i < more.size(); ++i) {
      // `more` fills attributes 2, 3 and so on: twelve texts end at attribute 13.
      raise_on_failure(set(oid_t(2 + i), TypeCode::kString, more[i]));
    }
    raise_on_failure(objbuf_flush(task(), oid));
    return oid;
  }

  // The page of the version that the task reads, as the object table has it now.
  PageHandle page_of(oid_t object) {
    // The row stays locked until the return, so the version and its page are looked up in one
    // state of the table.
    const RowLock row = env().om.sot.rows.lock(ObjectSpace::kAttributes, object);
    // A task with a version of its own reads at that version. Without one, an open transaction
    // sees the newest version, its own writes included, and a task outside a transaction sees the
    // newest committed one.
    const ltime version = task().version() != 0 ? task().version()
                          : task().tran         ? kNewestVersion
                                                : kNewestCommitted;
    return sot_find_version(env().om.sot, ObjectSpace::kAttributes, object, version).version.page;
  }

  uint32_t page_pins(PageHandle page) { return bm_header(env().bm, page).pins.load(); }

  // Absent and NULL come back as marker texts, which the model in the random test uses as well,
  // while an empty value is "". The text is copied because `value` ends with the call.
  std::string get(oid_t attribute, ValueSource source = kStored) {
    AttributeValue value(task());
    if (!mob_get_attvalue(task(), oid, attribute, source, value)) return "(none)";
    return value->is_null ? "(null)" : std::string(as_text(value->data));
  }

  IdList value_objects() {
    IdList ids;
    // The walk keeps its place in `offset`, which must start at 0 and be passed on unchanged; an
    // id of 0 ends it.
    uint32_t offset = 0;
    while (const oid_t id = mob_valobj_next(task(), oid, offset)) ids.push_back(id);
    return ids;
  }

  // Counts the ids above `after` that still exist, up to the last one given out. With `after` 100
  // and a last id of 103 it asks for 101, 102 and 103; when nothing was created since, the range
  // is empty and the result 0.
  size_t count_existing(ObjectSpace space, oid_t after) {
    return std::ranges::count_if(sequence(after + 1, env().ids.last_oid(space) - after),
                                 [&](oid_t id) { return rur_obj_exists(task(), space, id); });
  }

  // The object that the helpers work on. make_object and tests that pass it to objval_create
  // replace it.
  oid_t oid = 0;
};

// Two maps model the object: `stored` is what the last flush wrote, `buffered` adds the edits
// since then. After each step both kinds of read must match their map.
TEST_F(ManagedObject, RandomEditsOfAttributesAgreeWithAModel) {
  std::mt19937 random(test_seed());
  SCOPED_TRACE(test_seed());
  // 1019 and 1020 lie on either side of kSeparateValueThreshold: with the four bytes of the count
  // they make 1023, which stays in the part, and 1024, which goes into a value object. That holds
  // for kBytes; a kString is not counted.
  constexpr size_t kSizes[] = {0, 1, 5, 1019, 1020, 3000, 9000};
  const oid_t attributes = 6;
  std::map<oid_t, std::string> stored;
  std::map<oid_t, std::string> buffered;
  for (oid_t id = 1; id <= attributes; ++id) stored[id] = buffered[id] = "(none)";

  for (int step = 0; step < 600; ++step) {
    const oid_t attribute = 1 + random() % attributes;
    std::string& value = buffered[attribute];
    // The letter changes with the step, so a stale value of the same length differs from the new
    // one unless it is a multiple of 26 steps old.
    value.assign(kSizes[random() % std::size(kSizes)], static_cast<char>('a' + step % 26));
    // One edit in five removes, one writes NULL and three write a value. The removal may hit an
    // attribute that the object does not hold, which must succeed too.
    switch (random() % 5) {
      case 0:
        value = "(none)";
        ASSERT_OK(objbuf_remove_attvalue(task(), oid, attribute));
        break;
      case 1: {
        value = "(null)";
        ByteVector entry;
        append_null_entry(entry, attribute, TypeCode::kString);
        ASSERT_OK(objbuf_set_attvalue(task(), oid, entry));
        break;
      }
      default:
        ASSERT_OK(set(attribute, random() % 2 ? TypeCode::kBytes : TypeCode::kString, value));
    }

    // About one step in ten drops the pending edits, which takes the model back to `stored`. About
    // one in five of the others flushes; the rest let edits pile up. The flush can count on a
    // buffer because the edit of the same step has just loaded one.
    if (random() % 10 == 0) {
      objbuf_table_of(task()).clear();
      buffered = stored;
    } else if (random() % 5 == 0) {
      ASSERT_OK(objbuf_flush(task(), oid));
      stored = buffered;
    }
    for (oid_t id = 1; id <= attributes; ++id) {
      ASSERT_TRUE(get(id, kStored) == stored[id] && get(id, kBuffered) == buffered[id]) << step;
    }
    // Ids above `oid` in this space belong to value objects. More of them than the part names
    // means that a replaced or dropped value was left behind; fewer means that one was deleted
    // while still in use.
    ASSERT_EQ(count_existing(ObjectSpace::kAttributes, oid), value_objects().size()) << step;
  }
}

// A held part is read again only while a new read would find the very same version.
TEST_F(ManagedObject, AHeldPartGivesWayToEveryWriteOfItsTransaction) {
  ASSERT_OK(set(1, TypeCode::kString, "a"));
  ASSERT_OK(set(2, TypeCode::kBytes, std::string(3000, 'b')));  // in a value object
  ASSERT_OK(objbuf_flush(task(), oid));
  HeldAttributes held(task());
  // The text is copied before end_read, since the value may be viewed only during the read.
  // end_read closes the read but lets the part stay held, which is what the pin counts below rely
  // on.
  const auto read = [&](oid_t attribute) {
    std::string text = held.get(oid, attribute) ? std::string(as_text(held.value().data)) : "-";
    held.end_read();
    return text;
  };
  // The held part's pin is that of its page.
  const auto pins = [&] {
    // Adds the task's own pins to those of the object's page. After the object is deleted there is
    // no page to ask, so that share counts as 0.
    const PageHandle page = page_of(oid);
    return task().read_pins.entries.size() + (page == kNoPage ? 0 : page_pins(page));
  };

  EXPECT_EQ(read(1), "a");
  EXPECT_EQ(pins(), 1U);
  // The value object needs a pin of its own during the read; the count of 1 two lines below shows
  // that end_read gave it back and kept the part's.
  EXPECT_EQ(read(2).size(), 3000U);
  EXPECT_EQ(read(3), "-");
  EXPECT_EQ(pins(), 1U);

  // Longer, so that the flush writes another slot and the held one would still say "a".
  ASSERT_OK(set(1, TypeCode::kString, "a longer value"));
  ASSERT_OK(objbuf_flush(task(), oid));
  EXPECT_EQ(read(1), "a longer value");
  held.release();
  EXPECT_EQ(pins(), 0U);

  EXPECT_EQ(read(1), "a longer value");
  // The delete is a write of the same transaction, so the held part must not answer the next read.
  // That read finds nothing and leaves no pin.
  ASSERT_OK(objval_delete(task(), ObjectSpace::kAttributes, oid));
  EXPECT_EQ(read(1), "-");
  EXPECT_EQ(pins(), 0U);

  // Reads that lock for update, and reads of the newest committed state, hold nothing.
  rur_tran_commit(task());
  rur_tran_start(task(), 0);
  ASSERT_OK(objval_create(task(), ObjectSpace::kAttributes, kOosMobClass,
                          element_bytes(std::array{kClass, kAttributeTag, 0U}), oid));
  ASSERT_OK(set(1, TypeCode::kString, "c"));
  ASSERT_OK(objbuf_flush(task(), oid));
  rur_tran_commit(task());
  // Outside a transaction the task reads the newest committed state, which another commit may
  // replace at any time, so the read leaves nothing pinned.
  EXPECT_EQ(read(1), "c");
  EXPECT_EQ(pins(), 0U);
  rur_tran_start(task(), 0);
  EXPECT_EQ(read(1), "c");
  EXPECT_EQ(pins(), 1U);
  {
    // Lasts to the end of the block. The part held by the read before it has to be let go, hence 0
    // pins inside, and the first read after the block holds it again.
    const auto for_update = read_for_update(task());
    EXPECT_EQ(read(1), "c");
    EXPECT_EQ(pins(), 0U);
  }
  EXPECT_EQ(read(1), "c");
  EXPECT_EQ(pins(), 1U);
  held.release();
}

// Objects read one after another share the pin of their page, and each read still finds the
// reader's version: a commit that rewrites objects of the page, and a collection that moves them
// elsewhere while the reader has the page pinned, change nothing that it reads. A part that spans
// pages is read through its own pins on the way.
TEST_F(ManagedObject, ReadsFromPageToPageSeeTheirVersionWhileObjectsMove) {
  constexpr int kObjects = 40;
  constexpr int kSpanning = 20;
  IdList objects;
  for (int i = 0; i < kObjects; ++i) {
    const std::string text = "v" + std::to_string(i);
    // Object 20 gets attributes 2 to 13 of 1000 bytes each, over 12000 bytes in all. Strings are
    // not moved to value objects, so the part itself grows that long, and attribute 13 lies at its
    // far end.
    objects.push_back(i == kSpanning ? make_object(text, std::vector(12, std::string(1000, 's')))
                                     : make_object(text));
  }
  rur_tran_commit(task());

  // The reader's version is fixed here, before the other task writes; all reads until
  // rur_qtran_end must give the "v" texts.
  rur_qtran_start(task(), 0);
  HeldAttributes held(task());
  const auto read = [&](oid_t object, oid_t attribute = 1) {
    std::string text = held.get(object, attribute) ? std::string(as_text(held.value().data)) : "-";
    held.end_read();
    return text;
  };
  const PageHandle first_page = page_of(objects[0]);
  // Stops short of the spanning object. As long as an object lies in the first page, that page
  // must show one pin, however many of its objects have been read; a pin per object would add up.
  for (int i = 0; i < kObjects / 2; ++i) {
    ASSERT_EQ(read(objects[i]), "v" + std::to_string(i));
    if (page_of(objects[i]) == first_page) {
      EXPECT_EQ(page_pins(first_page), 1U) << i;
    }
  }
  EXPECT_EQ(task().read_pins.entries.size(), 0U);
  EXPECT_EQ(read(objects[kSpanning], 13), std::string(1000, 's'));

  // Another task rewrites every object and commits; the collector then moves the versions that
  // the reader still sees to other pages.
  const PageHandle last_page = page_of(objects.back());
  // The writer has a thread of its own because a task's buffer table belongs to that task's
  // thread, and it sets that thread's connection slot first. get() waits for the commit and
  // rethrows what raise_on_failure throws, so the collection starts only after a complete rewrite.
  std::async(std::launch::async, [&] {
    RPC_TASK connection;
    rvx_thread_slot_set(RvxSlot::kConnection, &connection);
    const rur_internal_task writer(env());
    rur_tran_start(*writer, 0);
    for (const oid_t object : objects) {
      raise_on_failure(set_in(*writer, object, 1, TypeCode::kString, "a much longer new value"));
      raise_on_failure(objbuf_flush(*writer, object));
    }
    rur_tran_commit(*writer);
  }).get();
  collect();
  // page_of looks up the reader's version and not the new one, so another page here proves that
  // the old version itself was moved.
  EXPECT_NE(page_of(objects.back()), last_page);

  for (int i = 0; i < kObjects; ++i) ASSERT_EQ(read(objects[i]), "v" + std::to_string(i));
  EXPECT_EQ(read(objects[kSpanning], 13), std::string(1000, 's'));
  held.release();
  EXPECT_EQ(page_pins(page_of(objects.back())), 0U);
  rur_qtran_end(task());

  // A new query transaction takes a later version, and so finds the committed rewrite of the same
  // objects.
  rur_qtran_start(task(), 0);
  for (const oid_t object : objects) ASSERT_EQ(read(object), "a much longer new value");
  held.release();
  rur_qtran_end(task());
}

// Both readers of a part that lies in its page give each form of entry as it was written: scalars,
// empty and NULL values, counted lists, and values in value objects.
TEST_F(ManagedObject, PartsInTheirPageGiveEveryFormOfEntry) {
  const int32_t number = -7;
  const double real = 2.5;
  const uint32_t elements[] = {1, 2, 3};
  const std::string number_bytes(as_text(bytes_of(number)));
  const std::string real_bytes(as_text(bytes_of(real)));
  const std::string element_text(as_text(element_bytes(elements)));
  ASSERT_OK(set(1, TypeCode::kInteger, number_bytes));
  ASSERT_OK(set(2, TypeCode::kDouble, real_bytes));
  ASSERT_OK(set(3, TypeCode::kString, "text"));
  ASSERT_OK(set(4, TypeCode::kBytes, ""));
  ASSERT_OK(set(6, TypeCode::kBytes, std::string(3000, 'b')));  // in a value object
  // Built by hand because the count is 3 elements, while `set` would pass the 12 bytes as the
  // count.
  ByteVector list;
  append_counted_entry(list, 5, TypeCode::kIntegerList, 3, element_bytes(elements));
  ASSERT_OK(objbuf_set_attvalue(task(), oid, list));
  ByteVector null_entry;
  append_null_entry(null_entry, 7, TypeCode::kString);
  ASSERT_OK(objbuf_set_attvalue(task(), oid, null_entry));
  ASSERT_OK(objbuf_flush(task(), oid));

  // What both readers must give for one attribute. `count` is 0 for scalars, strings and NULL, and
  // the number of elements for a list, which for kBytes is the number of bytes.
  struct Expected {
    oid_t attribute;
    TypeCode type;
    bool is_null;
    uint32_t count;
    std::string data;
  };
  const Expected cases[] = {{1, TypeCode::kInteger, false, 0, number_bytes},
                            {2, TypeCode::kDouble, false, 0, real_bytes},
                            {3, TypeCode::kString, false, 0, "text"},
                            {4, TypeCode::kBytes, false, 0, ""},
                            {5, TypeCode::kIntegerList, false, 3, element_text},
                            {6, TypeCode::kBytes, false, 3000, std::string(3000, 'b')},
                            {7, TypeCode::kString, true, 0, ""}};
  HeldAttributes held(task());
  AttributeValue pinned(task());
  // Compares all four parts of a value, so that an empty value (attribute 4) and a NULL (attribute
  // 7), both without data, are still told apart.
  const auto same = [](const StoredValue& value, const Expected& expected) {
    return value.type == expected.type && value.is_null == expected.is_null &&
           value.count == expected.count && as_text(value.data) == expected.data;
  };
  for (const Expected& expected : cases) {
    SCOPED_TRACE(expected.attribute);
    ASSERT_TRUE(held.get(oid, expected.attribute));
    EXPECT_TRUE(same(held.value(), expected));
    held.end_read();
    ASSERT_TRUE(mob_get_attvalue(task(), oid, expected.attribute, kStored, pinned));
    EXPECT_TRUE(same(*pinned, expected));
    pinned.release();
  }
  EXPECT_FALSE(held.get(oid, 8));
  // A miss does not give up the held part: attribute 8 is absent, but the object was found.
  EXPECT_TRUE(held.holds(oid));
  held.release();
}

// What a read of the attribute gives as an integer (sqlp_value_from_stored), told as a read in
// place tells it.
InPlaceAttribute read_as_integer(rur_task& task, oid_t object, oid_t attribute) {
  AttributeValue value(task);
  // A part cut short can make the ordinary read throw. A read in place reports such an entry as
  // kOther, so the exception is turned into that form.
  try {
    if (!mob_get_attvalue(task, object, attribute, kStored, value)) {
      return {.form = InPlaceAttribute::Form::kAbsent};
    }
  } catch (const sts_error&) {
    return {.form = InPlaceAttribute::Form::kOther};
  }
  const std::map<TypeCode, size_t> kWidths = {
      {TypeCode::kByte, 1}, {TypeCode::kShort, 2}, {TypeCode::kInteger, 4}, {TypeCode::kLong, 8}};
  const auto width = kWidths.find(value->type);
  // Types outside the table, such as BOOLEAN and DOUBLE, count as other, and so do a NULL and a
  // value with fewer bytes than its type needs, for example an INTEGER of 3 bytes.
  if (width == kWidths.end() || value->is_null || value->data.size() < width->second) {
    return {.form = InPlaceAttribute::Form::kOther};
  }
  int64_t integer = 0;
  // The one-byte type is loaded unsigned and the others signed: a byte FF gives 255, two bytes FF
  // give -1.
  switch (width->second) {
    case 1:
      integer = load<uint8_t>(value->data);
      break;
    case 2:
      integer = load<int16_t>(value->data);
      break;
    case 4:
      integer = load<int32_t>(value->data);
      break;
    default:
      integer = load<int64_t>(value->data);
  }
  return {.form = InPlaceAttribute::Form::kInteger, .integer = integer};
}

// Makes results comparable and readable in a failure. The integer shows only for kInteger, so
// whatever the field holds in the other forms cannot cause a difference.
std::string text(const InPlaceAttribute& found) {
  switch (found.form) {
    case InPlaceAttribute::Form::kInteger:
      return std::to_string(found.integer);
    case InPlaceAttribute::Form::kAbsent:
      return "absent";
    default:
      return "other";
  }
}

// Reads in place, and the layouts that one part teaches for the next, find what a read of each
// attribute finds in random parts: integers of each width, NULLs, short values, other types, lists,
// an attribute written twice, and parts cut short. Parts come in a few shapes, whose values change
// from part to part, and in variants of a shape of the same size: entries swapped, attributes
// renamed, a LONG turned into a DOUBLE.
TEST_F(ManagedObject, ReadsInPlaceFindWhatAReadFinds) {
  std::mt19937 random(test_seed());
  SCOPED_TRACE(test_seed());
  // One entry of a part to be written, without its value: part_of draws new bits each time, so one
  // shape yields many parts. For a kIntegerList, `size` is the number of elements and not of
  // bytes.
  struct Entry {
    oid_t attribute;
    TypeCode type;
    size_t size;  // of the value
    bool is_null;
  };
  using Shape = std::vector<Entry>;
  const TypeCode kTypes[] = {TypeCode::kByte,    TypeCode::kShort,      TypeCode::kInteger,
                             TypeCode::kLong,    TypeCode::kDouble,     TypeCode::kString,
                             TypeCode::kBoolean, TypeCode::kIntegerList};
  const auto width = [](TypeCode type) -> size_t {
    switch (type) {
      case TypeCode::kByte:
      case TypeCode::kBoolean:
        return 1;
      case TypeCode::kShort:
        return 2;
      case TypeCode::kInteger:
        return 4;
      default:
        return 8;
    }
  };
  const auto new_shape = [&] {
    Shape shape;
    for (int n = 1 + static_cast<int>(random() % 7); n > 0; --n) {
      const TypeCode type = kTypes[random() % std::size(kTypes)];
      // Strings get 0 to 5 bytes and lists 0 to 2 elements. Of the fixed-width types about one in
      // ten is a byte short, so a BYTE may have no data at all.
      const size_t size = type == TypeCode::kString        ? random() % 6
                          : type == TypeCode::kIntegerList ? random() % 3
                          : random() % 10 == 0             ? width(type) - 1  // too short
                                                           : width(type);
      // Up to seven entries share the ids 1 to 5, so with six or more some attribute is bound to
      // occur twice.
      shape.push_back({static_cast<oid_t>(1 + random() % 5), type, size, random() % 6 == 0});
    }
    return shape;
  };
  // Works on a copy and returns it. `one` and `other` may be the same entry, in which case a swap
  // changes nothing.
  const auto variant = [&](Shape shape) {
    Entry& one = shape[random() % shape.size()];
    Entry& other = shape[random() % shape.size()];
    // None of the three changes alters the size of the part, as LONG and DOUBLE take the same
    // width. A layout learned from the earlier shape therefore cannot be ruled out by the size
    // alone.
    switch (random() % 3) {
      case 0:
        std::swap(one, other);
        break;
      case 1:
        std::swap(one.attribute, other.attribute);
        break;
      default:
        if (one.type == TypeCode::kLong || one.type == TypeCode::kDouble) {
          one.type = one.type == TypeCode::kLong ? TypeCode::kDouble : TypeCode::kLong;
        }
    }
    return shape;
  };
  const auto part_of = [&](const Shape& shape) {
    ByteVector part;
    append_bytes(part, element_bytes(std::array{kClass, kAttributeTag, 0U}));
    for (const Entry& entry : shape) {
      const uint64_t bits = random() | uint64_t{random()} << 32;
      if (entry.is_null) {
        append_null_entry(part, entry.attribute, entry.type);
      } else if (entry.type == TypeCode::kString) {
        append_scalar_entry(part, entry.attribute, entry.type,
                            text_bytes(std::string(entry.size, 'x')));
      } else if (entry.type == TypeCode::kIntegerList) {
        const std::vector<int32_t> elements(entry.size, static_cast<int32_t>(bits));
        append_counted_entry(part, entry.attribute, entry.type,
                             static_cast<uint32_t>(elements.size()), element_bytes(elements));
      } else {
        append_scalar_entry(part, entry.attribute, entry.type,
                            Bytes(bytes_of(bits)).first(entry.size));
      }
    }
    // About one part in eight loses up to 3 bytes at its end, but none of the 12 of the header: a
    // part of 40 bytes becomes 37, one of 14 becomes 12.
    if (random() % 8 == 0) part.resize(part.size() - std::min<size_t>(part.size() - 12, 3));
    return part;
  };

  // All that may be written and one that never is; then two that most parts hold.
  const std::vector<std::vector<oid_t>> wanted = {{1, 2, 3, 4, 5, 6}, {2, 1}, {3}};
  // One layout per list of wanted attributes, kept over all rounds, so that what it learned from
  // one part is put to use, or has to be given up, on the next.
  std::vector<PartLayout> layouts(wanted.begin(), wanted.end());
  std::vector<Shape> shapes = {new_shape(), new_shape(), new_shape()};
  for (int round = 0; round < 600; ++round) {
    // A reference, so a new shape or a variant replaces the old one for later rounds too. Most
    // rounds use a shape as it stands, which lets a layout apply again.
    Shape& shape = shapes[random() % shapes.size()];
    if (random() % 10 == 0) shape = new_shape();
    if (random() % 4 == 0) shape = variant(shape);
    const ByteVector part = part_of(shape);
    oid_t object = 0;
    // Stored directly and not through the buffer, so that short values and cut parts reach the
    // store as they are.
    ASSERT_OK(objval_create(task(), ObjectSpace::kAttributes, kOosMobClass, part, object));
    for (size_t w = 0; w < wanted.size(); ++w) {
      const std::vector<oid_t>& attributes = wanted[w];
      std::vector<InPlaceAttribute> all(attributes.size());
      mob_part_integers(part, attributes, all);
      // The results are compared before this layout reads the next part.
      const std::span<const InPlaceAttribute> taught = layouts[w].read(part);
      for (size_t i = 0; i < attributes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "round " << round << " attribute " << attributes[i]);
        const std::string expected = text(read_as_integer(task(), object, attributes[i]));
        EXPECT_EQ(text(mob_part_integer(part, attributes[i])), expected);
        EXPECT_EQ(text(all[i]), expected);
        EXPECT_EQ(text(taught[i]), expected);
      }
    }
  }
}

// The transaction's count of reads grows by one for each read of an attribute, held part or not.
TEST_F(ManagedObject, AHeldPartCountsEachReadAsAPinDoes) {
  ASSERT_OK(set(1, TypeCode::kString, "a"));
  ASSERT_OK(set(2, TypeCode::kBytes, std::string(3000, 'b')));  // in a value object
  ASSERT_OK(objbuf_flush(task(), oid));
  const auto reads = [&] { return task().tran->reads.load(); };
  // Runs the same four reads for both readers: a value in the part, one in a value object, the
  // first again, which a held part can serve without a new pin, and an absent one. The result is
  // the growth of the count.
  const auto counted = [&](auto read_each) {
    const uint32_t before = reads();
    for (const oid_t attribute : {1U, 2U, 1U, 3U}) read_each(attribute);
    return reads() - before;
  };

  AttributeValue value(task());
  const uint32_t pinned = counted([&](oid_t attribute) {
    mob_get_attvalue(task(), oid, attribute, ValueSource::kStored, value);
    value.release();
  });
  HeldAttributes held(task());
  const uint32_t from_held = counted([&](oid_t attribute) {
    held.get(oid, attribute);
    held.end_read();
  });
  held.release();
  EXPECT_EQ(from_held, pinned);
}

// 1019 bytes and their count stay below the threshold, 1020 reach it. The kStringList of 5000
// bytes stays in the part despite its length, as its elements have no fixed width. That leaves one
// value object.
TEST_F(ManagedObject, OnlyLongListsOfFixedWidthGoIntoValueObjects) {
  EXPECT_OK(set(1, TypeCode::kBytes, std::string(1019, 'x')));
  EXPECT_OK(set(2, TypeCode::kStringList, std::string(5000, 'x')));
  EXPECT_OK(set(3, TypeCode::kBytes, std::string(1020, 'x')));
  EXPECT_OK(objbuf_flush(task(), oid));
  EXPECT_THAT(value_objects(), testing::SizeIs(1));
  // The first flush freed the buffer, so a second has nothing to write. The edit after it fails
  // with a different status because there is no such object to load.
  EXPECT_STATUS(objbuf_flush(task(), oid), sts::rur::OBJNOTFOUND);
  EXPECT_STATUS(objbuf_remove_attvalue(task(), oid + 100, 1), sts::rvs::OBJNOTFOUND);

  // An entry that names a managed object as its value does not get that object deleted.
  ByteVector forged;
  // The entry claims a value of 10 elements stored under the id of the managed object itself.
  // Removing it must not put that id among the values that the flush deletes; the read of
  // attribute 3 shows that the object is still there.
  append_separate_entry(forged, 4, TypeCode::kBytes, 10, oid);
  EXPECT_OK(objbuf_set_attvalue(task(), oid, forged));
  EXPECT_OK(objbuf_remove_attvalue(task(), oid, 4));
  EXPECT_OK(objbuf_flush(task(), oid));
  EXPECT_EQ(get(3).size(), 1020U);

  env().replication.established = true;
  // An EXPECT and not an ASSERT, so that the flag is reset even if the check fails.
  EXPECT_STATUS(set(1, TypeCode::kString, "x"), sts::rvs::INVREPLSTATE);
  env().replication.established = false;
}

TEST_F(ManagedObject, InsertionsKeepToTheirPositionAndDuplicateMode) {
  using enum DuplicateMode;
  // Inline first, then behind enough others to be in an overflow list.
  for (const auto& [tag, others] : {std::pair(kFirst, IdList{}), {kSecond, sequence(100, 2000)}}) {
    uint32_t total = 0;
    oid_t refused = 0;
    // A position that is an id means directly behind that successor: {9, 3} at 5 turns 5, 3 into
    // 5, 9, 3, 3.
    const auto insert = [&](const IdList& ids, oid_t position, DuplicateMode mode = kUnchecked) {
      return mob_succs_insert(task(), part(), tag, ids,
                              {position, true, false, mode, &total, &refused});
    };
    // There is no list under the tag yet, which is a different failure from a position missing in
    // an existing list, tested below with the same id 4.
    EXPECT_STATUS(insert({5}, 4), sts::rvs::NOSUCHREL);
    EXPECT_OK(insert(others, kInsertLast));
    EXPECT_OK(insert({5, 3}, kInsertFirst));
    EXPECT_OK(insert({9, 3}, 5));
    // 3 and 9 are there already and the second 7 repeats the first, so only one 7 goes in: 7, 5,
    // 9, 3, 3 and then the others, five more than `others`.
    EXPECT_OK(insert({3, 7, 7, 9}, kInsertFirst, kSkip));
    EXPECT_EQ(total, others.size() + 5);
    EXPECT_STATUS(insert({1}, 4), sts::rvs::SUCCNOTFOUND);
    // 9 is a duplicate, so the whole call is refused: `refused` names it, and the 1 before it does
    // not show up in the list checked below.
    EXPECT_STATUS(insert({1, 9}, kInsertLast, kRefuse), sts::rvs::INVDUPLICATE);
    EXPECT_EQ(refused, 9U);
    // One of the two 3s goes, the first, and the absent 4 is tolerated. The count drops by one, to
    // four more than `others`.
    EXPECT_OK(mob_succs_remove(task(), part(), tag, IdList{3, 4},
                               {.ordered = true, .tolerate = true, .total = &total}));

    IdList expected{7, 5, 9, 3};
    expected.insert(expected.end(), others.begin(), others.end());
    EXPECT_EQ(successors(tag), expected);
    EXPECT_EQ(total, expected.size());
    oid_t last = 0;
    // Positions count from 0, so the last successor is at total - 1 and `total` itself is out of
    // range.
    EXPECT_OK(mob_rel_succ_at(task(), part(), tag, total - 1, last));
    EXPECT_EQ(last, expected.back());
    EXPECT_STATUS(mob_rel_succ_at(task(), part(), tag, total, last), sts::rvs::POSOUTOFRANGE);
  }
}

TEST_F(ManagedObject, EveryReaderSeesEveryFormAndAPurgeLeavesNothingBehind) {
  // Taken before any list grows, so that the check at the end covers the objects made for long
  // lists.
  const oid_t before = env().ids.last_oid(ObjectSpace::kGeneral);
  const std::map<oid_t, IdList> expected{
      {1, sequence(10, 3)}, {2, sequence(100, 3000)}, {3, sequence(5000, 700)}, {4, {8}}};
  ByteVector section;
  append_words(section, {kRelationshipTag, 4});
  for (const auto& [tag, ids] : expected) {
    // The first successor goes in alone and the rest behind it, so the lists also grow from an
    // existing entry. For tag 4 the second half is empty, which must succeed.
    for (const Ids half : {Ids(ids).first(1), Ids(ids).subspan(1)}) {
      EXPECT_OK(mob_succs_insert(task(), part(), tag, half, {.ordered = tag == 3}));
    }
    append_successor_entry(section, tag, ids);
  }

  std::map<oid_t, IdList> walked;
  // Less than the longer lists hold: the 3000 successors of tag 2 need at least nine batches, and
  // the walk has to give the tag again with each.
  IdList room(350);
  OutBuffer<oid_t> batch(room);
  RelationshipWalk walk;
  while (const oid_t tag = mob_rel_succs_next(task(), oid, walk, batch)) {
    walked[tag].insert(walked[tag].end(), batch.filled().begin(), batch.filled().end());
  }
  EXPECT_EQ(walked, expected);

  uint32_t offset = 0;
  std::optional<ListEntrySummary> entry;
  for (const auto& [tag, ids] : expected) {
    EXPECT_OK(mob_rel_entry_next(task(), part(), offset, entry));
    EXPECT_TRUE(entry && entry->tag == tag && entry->count == ids.size());
    uint32_t count = 0;
    EXPECT_OK(mob_rel_count(task(), part(), tag, count));
    EXPECT_EQ(count, ids.size());
    EXPECT_EQ(successors(tag, 1), ids);
  }

  ByteVector image(section.size());
  // 37 is no multiple of four, so windows start in the middle of words. `total` must be the size
  // of the whole section at each offset, not that of the window.
  for (uint32_t at = 0, total = 0; at < image.size(); at += 37) {
    OutBuffer<uint8_t> window(MutableBytes(image).subspan(at));
    EXPECT_OK(mob_read_rel_succs(task(), oid, at, window, 37, total));
    ASSERT_EQ(total, section.size());
  }
  EXPECT_TRUE(image == section);

  // Removes what the long lists keep outside the part. List 2 then reads as empty, while the
  // single successor of tag 4 lies in the part and survives.
  EXPECT_OK(objval_purge_owned(task(), part()));
  EXPECT_EQ(successors(2), IdList{});
  EXPECT_EQ(successors(4), IdList{8});
  EXPECT_EQ(count_existing(ObjectSpace::kGeneral, before), 0U);
}

// As the SQL interpreter does it: the edit first, then the keys, then the flush.
TEST_F(ManagedObject, KeysFollowAPendingEdit) {
  const oid_t before = env().ids.last_oid(ObjectSpace::kGeneral);
  // The dictionary takes the words of kFirst as keys, and the index below takes the elements of
  // kSecond.
  const EpDefinition words{
      {mir_btree_create(task(), DictionaryKind::kBase, mir_dict_key_dsc(256, 256))},
      kFirst,
      rvs_make_full_text_key};
  const IndexAttribute parts[] = {{kSecond, TypeCode::kBooleanList}};
  rvs_key_dsc dsc;
  IndexCriteria criteria;
  // The descriptor is made, then classified, and only then handed to the criteria and the index.
  ASSERT_OK(oos_index_key_dsc_make(parts, dsc));
  ASSERT_OK(rvs_index_key_dsc_classify(dsc));
  ASSERT_OK(criteria.init(dsc, parts, 0));
  const oid_t index = mir_idx_make(task(), dsc, {});

  const auto keys_after = [&](std::string_view text, const std::string& bytes) {
    EXPECT_OK(set(kFirst, TypeCode::kString, text));
    EXPECT_OK(set(kSecond, TypeCode::kBooleanList, bytes));
    // kDelete takes the old keys from the stored part and kInsert the new ones from the buffer.
    // Both must run before the flush, after which the old values are gone and their keys could not
    // be found.
    for (const KeyChange change : {KeyChange::kDelete, KeyChange::kInsert}) {
      EXPECT_OK(ep_object_update(task(), words, oid, kClass, change));
      EXPECT_OK(oos_index_object_update(task(), index, criteria, oid, kClass, change));
    }
    EXPECT_OK(objbuf_flush(task(), oid));
    std::string keys;
    // Lists the keys of both trees in cursor order, the words first. A key left over from the
    // earlier text would show here.
    for (const oid_t tree : {words.dictionary.id, index}) {
      for (MIR_CURSOR cursor = mir_tree_cursor_init(task(), tree);
           mir_cursor_next(task(), cursor);) {
        keys += std::string(as_text(cursor.key())) + ",";
      }
    }
    return keys;
  };
  // The words are folded to lower case and repeated ones give one key. The 2001 bytes go into a
  // value object, so the next call has to find the old keys x and y there.
  EXPECT_EQ(keys_after("to BE or not to be", std::string(2000, 'y') + "x"), "be,not,or,to,x,y,");
  EXPECT_EQ(keys_after("not now", "zz"), "not,now,z,");

  // A thousand more objects under one word, so that destroying the dictionary has a long list to
  // free as well.
  for (const oid_t member : sequence(100, 1000)) {
    EXPECT_OK(oos_ep_add_value(task(), words.dictionary, text_bytes("now"), kClass, {&member, 1}));
  }
  ep_dictionary_destroy(task(), words.dictionary);
  mir_idx_destroy(task(), index);
  EXPECT_EQ(count_existing(ObjectSpace::kGeneral, before), 0U);
}

// A fill that sorts its entries in runs, kept in memory or merged from a file, builds the tree that
// inserting them one object after another does: duplicates of a key, objects without a value left
// out, and a tree the size of many leaves.
TEST_F(ManagedObject, AFillInSortedRunsEqualsOneObjectAfterAnother) {
  const IndexAttribute parts[] = {{kFirst, TypeCode::kInteger}};
  rvs_key_dsc dsc;
  IndexCriteria criteria;
  ASSERT_OK(oos_index_key_dsc_make(parts, dsc));
  ASSERT_OK(rvs_index_key_dsc_classify(dsc));
  ASSERT_OK(criteria.init(dsc, parts, 0));
  std::mt19937 random(7);
  IdList objects;
  for (int i = 0; i < 3000; ++i) {
    make_object("x");
    // Nine objects in ten get a value, which leaves 2700 entries of 3000 objects. The values run
    // from -250 to 249, so with 500 of them keys must repeat, and negative ones test the sort
    // order.
    if (i % 10 != 3) {
      const int32_t value = static_cast<int32_t>(random() % 500) - 250;
      ASSERT_OK(set(kFirst, TypeCode::kInteger, as_text(bytes_of(value))));
      ASSERT_OK(objbuf_flush(task(), oid));
    }
    objects.push_back(oid);
  }
  // Keeps the cursor's order and both values of an entry, so a comparison also fails when entries
  // of one key come in another order.
  const auto entries_of = [&](oid_t tree) {
    std::vector<std::tuple<std::string, oid_t, oid_t>> entries;
    for (MIR_CURSOR cursor = mir_tree_cursor_init(task(), tree); mir_cursor_next(task(), cursor);) {
      entries.emplace_back(std::string(as_text(cursor.key())), cursor.value, cursor.second_value);
    }
    return entries;
  };

  const oid_t one_by_one = mir_idx_make(task(), dsc, {.duplicates = true, .second_values = true});
  for (const oid_t object : objects) {
    ASSERT_OK(
        oos_index_object_update(task(), one_by_one, criteria, object, kClass, KeyChange::kInsert));
  }
  const auto expected = entries_of(one_by_one);
  ASSERT_EQ(expected.size(), 2700U);
  // Fills a new tree with the same objects and compares it with the reference. The entries are
  // read after finish(), since until then some may still wait in a run.
  const auto fill_with_runs_of = [&](size_t run_bytes) {
    const oid_t filled = mir_idx_make(task(), dsc, {.duplicates = true, .second_values = true});
    IndexFill fill(task(), filled, criteria, run_bytes);
    for (const oid_t object : objects) EXPECT_OK(fill.add(object, kClass));
    fill.finish();
    EXPECT_EQ(entries_of(filled), expected) << run_bytes;
    EXPECT_EQ(mir_tree_count_entries(task(), filled), expected.size());
    mir_idx_destroy(task(), filled);
  };
  // All in memory, a run of a few entries each, and runs that end inside an object's entries.
  for (const size_t run_bytes : {IndexFill::kRunBytes, size_t{12 * 40}, size_t{1000}}) {
    fill_with_runs_of(run_bytes);
  }
  // Without a temporary directory each run goes into the tree as it is sorted.
  const std::optional<std::string> directory = get_environment_variable("TMPDIR");
  ASSERT_FALSE(set_environment_variable("TMPDIR", "/nonexistent/directory"));
  fill_with_runs_of(1000);
  ASSERT_FALSE(set_environment_variable("TMPDIR", directory.value_or("/tmp")));
}

}  // namespace
}  // namespace rv::test
