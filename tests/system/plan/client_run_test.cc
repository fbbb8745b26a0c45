// Statements put together by hand, whose instructions all run in the client.

#include <gmock/gmock.h>

#include <map>
#include <numeric>

#include "client/api/frame.h"
#include "client/api/sql/result_provider.h"
#include "client/api/sql/statement.h"
#include "sql/common/convert.h"
#include "sql/common/nodes/sort.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/filters/attribute_read.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/instructions/calculation.h"
#include "sql/plan/instructions/modification.h"
#include "sql/plan/instructions/sort.h"
#include "sql/plan/plan_writer.h"
#include "sql/plan/run/stream_builders.h"
#include "support/client.h"
#include "support/server.h"

namespace rv::test {
namespace {

using enum TypeCode;
using ::testing::ElementsAre;
using V = RvSQLVariable;

// The list type is passed in and not derived from the elements, so an empty list has a type too. A
// default V among the elements stands for NULL.
V list_of(TypeCode type, const std::vector<V>& elements) {
  std::vector<SqlValue> values;
  for (const V& element : elements) values.push_back(element.value());
  return V::List(type, values);
}

// The elements count up from 1: integers(3) is {1, 2, 3}, and integers(0) is an empty list that is
// not NULL.
V integers(size_t count) {
  std::vector<V> elements;
  while (elements.size() < count) elements.push_back(V::Long(elements.size() + 1));
  return list_of(kIntegerList, elements);
}

// The constructor commits a schema and opens a transaction on `client_`. A test then gathers
// values and instructions in `query_`, hands them to Run() together with the objects to work on,
// and looks at `statement_` or at the stored objects.
class ClientRunTest : public ::testing::Test {
 protected:
  // The constructor defines one attribute for each of these. Assign() finds attributes by type, so
  // a type absent from this table makes its lookup throw.
  static constexpr TypeCode kTypes[] = {
      kBoolean, kChar,     kByte,        kShort,      kInteger,     kLong,     kFloat,
      kDouble,  kString,   kText,        kDate,       kTimestamp,   kInterval, kBytes,
      kVideo,   kDateList, kBooleanList, kStringList, kIntegerList, kFloatList};

  ClientRunTest() {
    Client designer(server_.name(), DATA_DEFINITION);
    designer.Begin();
    class_ = designer.DefineClass("Thing");
    subclass_ = designer.DefineClass("Gadget", class_);
    for (const TypeCode type : kTypes) {
      const auto code = static_cast<RvTypeCode>(type);
      attributes_[type] = designer.DefineAttribute(class_, Name(type).c_str(), code);
    }
    // Objects that were never given an integer read 42, which is where the 42s in the expected
    // rows come from.
    designer.Set(attributes_[kInteger], "RvDefaultValue", 42);
    first_key_ = designer.DefineAttribute(subclass_, "first", RV_LONG, {.nullable = false});
    second_key_ = designer.DefineAttribute(subclass_, "second", RV_LONG, {.nullable = false});
    // The order of the keys matters to the sort test: first_key_ leads the index and second_key_
    // does not.
    designer.DefineIndex("by_both", subclass_, {first_key_, second_key_}, false);
    parts_ = designer.DefineRelationship({class_, "parts", true}, {class_, "whole"});
    // The definitions are committed before `client_` connects, so its transaction starts with the
    // complete schema.
    designer.Commit();
    client_.Connect(server_.name());
    client_.Begin();
  }

  static std::string Name(TypeCode type) { return "a" + std::to_string(static_cast<int>(type)); }
  RvUserAppli& app() { return *appli_of(client_); }

  // Leaves `query_` empty, so the next statement starts from nothing and its variables have to be
  // appended again. `statement_` points at the latest statement, whether it succeeded or failed.
  sts_status Run(RvSQLOpcode kind, const Oids& objects) {
    statement_ = &NewStatement(app(), class_, RvStatement::Kind::kStatement);
    statement_->AddObjects(objects);
    query_.kind = kind;
    return RvSQLBuildQueryStream(*statement_, std::exchange(query_, {}));
  }

  // The value gets a variable number, the first instruction binds that variable, and the second
  // writes it to the object. The binding has to come first. kSuccessors is no attribute type and
  // goes to the "parts" relationship instead.
  void Assign(TypeCode type, const V& value) {
    const uint32_t number = query_.values.Append(value);
    RvSQLListEmplace<RvSQL_ILierVar>(query_.post, number);
    RvSQLListEmplace<RvSQL_IUpdate>(query_.post, 0, number, type,
                                    type == kSuccessors ? parts_ : attributes_.at(type));
  }
  sts_status Update(RvOid object, TypeCode type, const V& value) {
    Assign(type, value);
    return Run(RvSQLOpcode::kUpdate, {object});
  }

  // Adds a column, and gives its instructions.
  RvSQLList& Select(TypeCode type) {
    // The table is created with the first column. A statement that selects nothing, such as an
    // update, goes without one.
    if (!query_.columns) query_.columns = RvSQLAllocColumnTable(0);
    RvSQLList& list = query_.columns->emplace_back().instructions;
    // The attribute is read into a fresh variable, which a later instruction of the same column
    // can take as operand through ResultVariable().
    RvSQLListEmplace<RvSQL_IAttribute>(list, RvSQLOpcode::kAttribute, 0, ObjectSource::kRegister,
                                       query_.values.Append(), attributes_.at(type));
    return list;
  }

  // Of integer columns; -1 stands for NULL.
  std::vector<std::vector<int64_t>> Rows() {
    // Reads from the current position to the end, so a second call gives rows only after
    // SetCurrent() has moved back.
    RvSQLResultProvider& result = *statement_->result();
    std::vector<std::vector<int64_t>> rows;
    while (succeeded(result.Next(1))) {
      rows.emplace_back();
      for (uint32_t column = 1; column <= result.NumResultCols(); ++column) {
        int64_t number = 0;
        // `size` goes in as the room available and comes back as the bytes written, so it is set
        // anew for each column. A size of 0 means NULL.
        uint32_t size = sizeof number;
        client_.Check(result.GetRowValue(column, {.buffer = &number, .size = &size}));
        rows.back().push_back(size == 0 ? -1 : number);
      }
    }
    return rows;
  }

  // Declared before `client_`, so the client is destroyed while the server still exists.
  TestServer server_;
  Client client_;
  RvOid class_ = 0;
  RvOid subclass_ = 0;
  RvOid parts_ = 0;
  RvOid first_key_ = 0;
  RvOid second_key_ = 0;
  std::map<TypeCode, RvOid> attributes_;
  // The statement being put together, by Assign(), Select() or the test itself, until Run() takes
  // it.
  RvSQLQuery query_;
  RvStatement* statement_ = nullptr;
};

TEST_F(ClientRunTest, EveryTypeReadsBackAsItWasSet) {
  const rvs_timestamp now = rvs_time_get();
  const V today = V::Time(sql_date_of(now), kDate);
  // Every value carries the declared type of the attribute it is meant for, and that type picks
  // the attribute both when writing and when reading. The string list holds a NULL beside an empty
  // string, so mixing up the two would show.
  const V values[] = {
      V::Long(1, kBoolean),
      V::String("c", SqlEncoding::kAscii, kChar),
      V::Long(200, kByte),
      V::Long(-300, kShort),
      V::Long(-70000, kInteger),
      V::Long(INT64_MIN),
      V::Double(0.5, kFloat),
      V::Double(1e300),
      V::String(std::string(600, 's')),
      V::String("", SqlEncoding::kAscii, kText),
      today,
      V::Time(now),
      V::Interval({90, 5}),
      V::Binary(ByteVector{0, 1, 0}),
      V::Binary(ByteVector(100000, 7), kVideo),
      list_of(kDateList, {today}),
      list_of(kBooleanList, {V::Long(0, kBoolean), V::Long(1, kBoolean)}),
      list_of(kStringList, {V::String("a"), V(), V::String("")}),
      integers(101),
      list_of(kFloatList, {}),
  };
  // The insertion comes before the assignments, which write to the object it makes. The selection
  // name is how the test gets hold of that object afterwards.
  RvSQLListEmplace<RvSQL_IInsertDelete>(query_.post, 0, class_, false).selection_name = "made";
  for (const V& value : values) Assign(value.declared_type(), value);
  ASSERT_ANSWER(client_, sts::SUCCESS, Run(RvSQLOpcode::kInsert, {}));
  EXPECT_EQ(*statement_->GetInfo(RVSQL_INFO_NUM_OBJECTS), "1");
  const RvOid object = FindStatement(app(), "made")->objects().at(0);
  client_.Commit();

  // Reading starts after the commit, so the values have to come through storage.
  client_.BeginVersion();
  for (const V& value : values) {
    SCOPED_TRACE(Name(value.declared_type()));
    V read;
    ASSERT_EQ(read.LoadAttribute(app(), object, attributes_[value.declared_type()]), sts::SUCCESS);
    EXPECT_EQ(read.declared_type(), value.declared_type());
    // The types are compared as well as the bytes, because equal bytes do not prove equal types.
    EXPECT_EQ(read.type(), value.type());
    EXPECT_TRUE(std::ranges::equal(read.value().bytes(), value.value().bytes()));
  }
}

TEST_F(ClientRunTest, RefusedValuesChangeNothing) {
  const RvOid object = client_.Create("Thing");
  const Oids parts = {client_.Create("Thing"), client_.Create("Thing")};
  // A double is cut towards zero, so -7.9 is stored as -7.
  ASSERT_ANSWER(client_, sts::SUCCESS, Update(object, kInteger, V::Double(-7.9)));
  ASSERT_ANSWER(client_, sts::SUCCESS, Update(object, kSuccessors, V::Selection(parts)));

  // 3e9 is above 2147483647, the largest 32-bit integer.
  EXPECT_EQ(Update(object, kInteger, V::Double(3e9)), sts::NUMERICOVERFLOW);
  EXPECT_TRUE(statement_->has_failed());
  // Text is not converted to a number, even when it holds nothing but digits.
  EXPECT_EQ(Update(object, kInteger, V::String("7")), sts::INCOMPTYPE);
  EXPECT_EQ(Update(object, kString, V::String({"7\0", 2}, SqlEncoding::kUtf16)), sts::INCOMPTYPE);
  EXPECT_EQ(Update(object, kSuccessors, V::Long(1)), sts::SQLERROR);
  // The first id is a Thing and the second is a class. One wrong member refuses the entire
  // selection.
  EXPECT_TRUE(failed(Update(object, kSuccessors, V::Selection(Oids{object, class_}))));
  // The values from the two accepted updates are still there after five refusals.
  EXPECT_EQ(client_.Integer(object, Name(kInteger).c_str()), -7);
  EXPECT_EQ(client_.Successors(object, "parts"), parts);

  RvSQLListEmplace<RvSQL_IInsertDelete>(query_.post, 0, class_, false);
  // 300 does not fit a byte. The object was already made by the instruction before, so the
  // insertion has to be taken back: the count stays at three, `object` and its two parts.
  Assign(kByte, V::Long(300));
  EXPECT_EQ(Run(RvSQLOpcode::kInsert, {}), sts::NUMERICOVERFLOW);
  EXPECT_EQ(client_.Count("Thing"), 3u);

  // This asks for the default of the attribute, so 42 replaces -7.
  EXPECT_EQ(Update(object, kInteger, V::OfType(kIsDefault)), sts::SUCCESS);
  EXPECT_EQ(client_.Integer(object, Name(kInteger).c_str()), 42);
  // An empty selection is a valid value and clears the relationship, unlike the refused ones
  // above.
  EXPECT_EQ(Update(object, kSuccessors, V::Selection({})), sts::SUCCESS);
  EXPECT_THAT(client_.Successors(object, "parts"), ElementsAre());

  RvSQLListEmplace<RvSQL_IInsertDelete>(query_.post, 0, class_, true);
  EXPECT_EQ(Run(RvSQLOpcode::kDelete, parts), sts::SUCCESS);
  EXPECT_EQ(*statement_->GetInfo(RVSQL_INFO_NUM_OBJECTS), "2");
  EXPECT_THAT(client_.Instances("Thing"), ElementsAre(object));
}

TEST_F(ClientRunTest, ListsGiveOneRowAnElement) {
  const Oids objects = {client_.Create("Thing"), client_.Create("Thing"), client_.Create("Thing")};
  // The three objects get lists of three, no and one element; their integers stay at the default.
  Update(objects[0], kIntegerList, integers(3));
  Update(objects[1], kIntegerList, integers(0));
  Update(objects[2], kIntegerList, integers(1));

  Select(kInteger);
  Select(kIntegerList);
  RvSQLList& sums = Select(kIntegerList);
  // The attribute read is the last instruction at this point, so this is the variable that holds
  // the list. It must be fetched before more instructions are added.
  const uint32_t list = sums.back()->ResultVariable();
  const uint32_t tens = query_.values.Append(list_of(kLongList, {V::Long(10), V::Long(20)}));
  RvSQLListEmplace<RvSQL_ILierVar>(sums, tens);
  // Adds element by element: 1 + 10 and 2 + 20. The third element has no partner in `tens` and
  // gives NULL.
  RvSQLListEmplace<RvSQL_ICalcul>(sums, query_.values.Append(), list, SqlOperator::kAdd, tens);
  ASSERT_ANSWER(client_, sts::SUCCESS, Run(RvSQLOpcode::kEndList, objects));

  using Row = std::vector<int64_t>;
  // An object takes as many rows as its longest list, and the plain integer repeats on each. The
  // object with the empty list still gets one row, with NULL in both list columns.
  EXPECT_THAT(Rows(), ElementsAre(Row{42, 1, 11}, Row{42, 2, 22}, Row{42, 3, -1}, Row{42, -1, -1},
                                  Row{42, 1, 11}));
  // The result is left on the second row, and Rows() steps forward before it reads, so it begins
  // with the third.
  statement_->result()->SetCurrent(1, 2);
  EXPECT_THAT(Rows(), ElementsAre(Row{42, 3, -1}, Row{42, -1, -1}, Row{42, 1, 11}));
}

TEST_F(ClientRunTest, PathStepsWaitForTheListsBelowThem) {
  const Oids parts = {client_.Create("Thing"), client_.Create("Thing")};
  const Oids objects = {client_.Create("Thing"), client_.Create("Thing")};
  // objects[1] gets no parts, so its path leads nowhere. parts[0] keeps the default integer 42 and
  // has two list elements; parts[1] has 7 and one element.
  Update(objects[0], kSuccessors, V::Selection(parts));
  Update(parts[0], kIntegerList, integers(2));
  Update(parts[1], kIntegerList, integers(1));
  Update(parts[1], kInteger, V::Long(7));

  std::vector<RvSQLInstructionPtr> steps;
  for (const TypeCode type : {kInteger, kIntegerList}) {
    RvSQLList& list = Select(type);
    // Makes the read use the object that the path step arrives at, not the one the statement works
    // on.
    list.front()->As<RvSQL_IAttribute>()->object = 1;
    // Put in front of the read, since the step has to supply the object first. The binding added
    // next goes in front of both.
    list.push_front(steps.emplace_back(std::make_shared<RvSQL_IPs>(client_, 0, 1, parts_, 1)));
    // Not to be shown when the path leads nowhere.
    list.push_front(std::make_shared<RvSQL_ILierVar>(query_.values.Append(V::Long(99))));
  }
  // Both steps hang on the list read of the last column, so they move to the next part together
  // and only once its list is used up. Otherwise the integer column could show 7 while the list
  // still had element 2 of parts[0] to give.
  for (const auto& step : steps) query_.columns->back().instructions.back()->AddDependent(step);
  ASSERT_ANSWER(client_, sts::SUCCESS, Run(RvSQLOpcode::kEndList, objects));

  using Row = std::vector<int64_t>;
  // parts[0] fills two rows and parts[1] one. The last row belongs to objects[1] and shows NULLs,
  // not the 99 bound beforehand.
  EXPECT_THAT(Rows(), ElementsAre(Row{42, 1}, Row{42, 2}, Row{7, 1}, Row{-1, -1}));
}

TEST_F(ClientRunTest, MediumIsReadFromItsObjectInRanges) {
  const RvOid object = client_.Create("Thing");
  ByteVector video(100000);
  // The bytes count up and wrap after 255, so neighbouring positions differ and a shifted range
  // would be noticed.
  std::iota(video.begin(), video.end(), 0);
  Update(object, kVideo, V::Binary(video, kVideo));
  Select(kVideo);
  Run(RvSQLOpcode::kEndList, {object});
  RvSQLResultProvider& result = *statement_->result();
  ASSERT_EQ(result.Next(1), sts::SUCCESS);

  ByteVector read(video.size());
  uint32_t count = 5000;
  // Room for 5000 bytes is offered, but from offset 99998 just two of the 100000 are left, and
  // `count` comes back as 2.
  ASSERT_EQ(result.GetRowListElements(1, {RV_VIDEO, read.data(), count, 99998}), sts::SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(read[1], video.back());
  // The call above lowered `count` to 2, so it must be raised again before the whole value is
  // read.
  count = video.size();
  ASSERT_EQ(result.GetRowValue(1, {.buffer = read.data(), .size = &count}), sts::SUCCESS);
  EXPECT_TRUE(read == video);
}

TEST_F(ClientRunTest, SortsAndWritesItsKeys) {
  const auto sort_by = [&](RvOid class_id, RvOid key, bool descending = false) {
    return std::make_shared<RvSQL_ISort>(key, 0, class_id, true, false, 1, 2, descending, false,
                                         RvSQL_ISort::Kind::kLocal);
  };
  const Oids objects = {client_.Create("Thing"), client_.Create("Thing"), client_.Create("Thing")};
  Update(objects[0], kLong, V::Long(5));
  Update(objects[2], kLong, V::Long(5));
  Update(objects[2], kInteger, V::Long(50));
  // The second key decides ties of the first. objects[1] has no long and comes first; the other
  // two both have 5, and the descending integer puts 50 before 42.
  query_.post = {sort_by(class_, attributes_[kLong]), sort_by(class_, attributes_[kInteger], true)};
  ASSERT_ANSWER(client_, sts::SUCCESS, Run(RvSQLOpcode::kSort, objects));
  EXPECT_THAT(statement_->objects(), ElementsAre(objects[1], objects[2], objects[0]));

  RvSQLValueChain values;
  RvSQLExecContext context(*statement_, values);
  ByteVector area;
  // Writes a plan for the keys, drops the header, and follows the first node's `next` offset to
  // give the opcode of the second node. `area` keeps the plan, so the checks after a call can load
  // the first node from its start.
  const auto node_after = [&](const RvSQLList& keys) {
    area = RvSQLWritePlan(context, {.main = keys});
    area.erase(area.begin(), area.begin() + sizeof(PlanHeader));
    return load<NodeHead>(area, load<NodeHead>(area).next).opcode;
  };
  // first_key_ leads the index "by_both", so an index node follows the sort node. second_key_
  // comes second in that index, and the plan simply ends.
  EXPECT_EQ(node_after({sort_by(subclass_, first_key_)}), RvSQLOpcode::kIndex);
  EXPECT_EQ(node_after({sort_by(subclass_, second_key_)}), RvSQLOpcode::kEndList);
  // With two keys, the second sort node follows the first directly.
  EXPECT_EQ(node_after({sort_by(subclass_, first_key_), sort_by(subclass_, second_key_)}),
            RvSQLOpcode::kSort);
  // Looks at the plan of the call just before, whose first key has no default value.
  EXPECT_EQ(load<SortNode>(area).default_variable, kNoDefaultVariable);
  node_after({sort_by(class_, attributes_[kInteger])});
  // The class ids stand right behind the sort node, with the subclass before its base class.
  EXPECT_THAT((load<std::array<oid_t, 2>>(area, sizeof(SortNode))), ElementsAre(subclass_, class_));
  // The default of 42 is not in the node itself: the node holds the number of a variable, and the
  // value is in `values`.
  EXPECT_EQ(values[load<SortNode>(area).default_variable].value().integer(), 42);
}

}  // namespace
}  // namespace rv::test
