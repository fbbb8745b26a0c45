/*
 * Drives the automation object by IDispatch names, by its own interface and by the library's
 * exported functions, and checks what comes back. The fixture starts a server, lets a separate
 * client define and commit a schema, and leaves com_ unconnected; most tests then call Open(),
 * which connects it and starts a transaction. Helpers turn names into the object numbers that
 * later calls take, with 0 standing for nothing found or the end of a stream. Written data is read
 * back through the same object or, once committed, by a second Client. The module tests work
 * without a server and check aggregation, registration and unloading.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "bindings/com/rv_native.h"
#include "support/client.h"
#include "support/server.h"
#include "system/com/host.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

// The unsigned cast prints a negative status as its bit pattern: -1 gives "ffffffff". There is no
// prefix or padding, which has to match the log line this is compared with.
std::string hex_status(LONG status) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(status));
  return text;
}

// Person (name, age, any) with its subclass Employee; friends and their inverse; an index on age
// and a dictionary of names.
class RvNativeTest : public testing::Test {
 protected:
  // The members are already constructed here, so the server is running. The designer's session
  // ends with this constructor, before a test connects com_.
  RvNativeTest() {
    Client designer(server_.name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid person = designer.DefineClass("Person");
    designer.DefineClass("Employee", person);
    const RvOid name = designer.DefineAttribute(person, "name", RV_STRING);
    const RvOid age = designer.DefineAttribute(person, "age", RV_INTEGER, {.nullable = false});
    designer.DefineAttribute(person, "any", RV_ANY);
    const RvOid wide = designer.DefineAttribute(person, "wide", RV_STRING);
    // The encoding belongs to the attribute's type object and not to the attribute, so it is
    // reached through RvAttributeType.
    designer.Set(designer.Successors(wide, "RvAttributeType").front(), "RvCharacterEncoding",
                 RV_UTF16);
    const RvOid amount = designer.DefineAttribute(person, "amount", RV_NUMERIC);
    // 19 digits in all with 3 after the point leave 16 before it.
    // ValuesKeepTheirTypeAndTheirWholeValue uses a number that fills all of them.
    designer.SetIntegers(designer.Successors(amount, "RvAttributeType").front(), "RvPrecisionScale",
                         {19, 3});
    // Defines both directions at once: adding grace to ada's friends makes ada appear in grace's
    // friend_of.
    designer.DefineRelationship({person, "friends", true}, {person, "friend_of"});
    designer.DefineIndex("by_age", person, {age}, false);
    designer.DefineDictionary("names", name, false);
    // Label (text of UTF-16 strings), with an index and a dictionary of its texts.
    const RvOid label = designer.DefineClass("Label");
    const RvOid text =
        designer.DefineAttribute(label, "text", RV_STRING, {.nullable = false, .max_size = 40});
    designer.Set(designer.Successors(text, "RvAttributeType").front(), "RvCharacterEncoding",
                 RV_UTF16);
    designer.DefineIndex("by_text", label, {text}, false);
    // Without this setting the lookup of "ana" in KeysOfUtf16StringsFindTheirObjects could not be
    // relied on to miss "Ana".
    designer.SetBoolean(designer.DefineDictionary("texts", text, false), "RvCaseSensitive", 1);
    // The tests use another session, which needs the definitions to be committed.
    designer.Commit();
  }

  // Connected and in a transaction.
  void Open() {
    com_.Call(u"ConnectDatabase", {"localhost", server_.name()});
    com_.Call(u"StartTransaction");
  }

  // Works for lookups that take just a name, such as GetClass, GetIndex and
  // GetEntryPointDictionary. An unknown name gives 0 and no test failure.
  LONG Id(const char16_t* lookup, const char* name) { return com_.Call(lookup, {name}).Long(); }
  // Looks only in Person; attributes of Label have to be fetched with an explicit class.
  LONG Member(const char16_t* lookup, const char* name) {
    return com_.Call(lookup, {Id(u"GetClass", "Person"), name}).Long();
  }

  // The attributes are looked up in Person even for an Employee, which inherits them. The age is
  // set every time because the attribute is not nullable.
  LONG NewPerson(const char* name, int age, const char* class_name = "Person") {
    const LONG person = com_.Call(u"CreateObject", {Id(u"GetClass", class_name)}).Long();
    com_.Call(u"SetValue", {person, Member(u"GetClassAttribute", "name"), int{RV_STRING}, name});
    com_.Call(u"SetValue", {person, Member(u"GetClassAttribute", "age"), int{RV_INTEGER}, age});
    return person;
  }

  // Reads until NextObject gives 0 and then closes the stream, so the stream number must not be
  // used again.
  std::vector<LONG> Drain(LONG stream) {
    std::vector<LONG> objects;
    for (LONG next; (next = com_.Call(u"NextObject", {stream}).Long()) != 0;) {
      objects.push_back(next);
    }
    com_.Call(u"CloseStream", {stream});
    return objects;
  }

  // The order matters: members are destroyed in reverse, so com_ releases its object while
  // library_ still has the code loaded, and the server goes last.
  TestServer server_;
  AutomationLibrary library_;
  Automation com_{library_.Create()};
};

TEST_F(RvNativeTest, ConnectsCreatesLinksAFirstSuccessorAndCommitsByName) {
  // Every optional argument left out: user and password, priority, where and position, prefix.
  Open();
  const LONG ada = NewPerson("Ada", 36);
  const LONG grace = NewPerson("Grace", 45);
  const LONG alan = NewPerson("Alan", 41);
  const LONG friends = Member(u"GetClassRelationship", "friends");
  // The relationship is empty: setting its first successor has nothing to remove.
  com_.Call(u"SetSuccessor", {ada, friends, grace});
  // Appends after the first successor, which makes the order grace, alan. The reader below checks
  // that order.
  com_.Call(u"AddSuccessor", {ada, friends, alan});
  // The 7 is a marker. Call() would supply a fresh Var and could not show whether the commit wrote
  // a result, hence the direct Invoke.
  Var untouched = Var(7);
  com_.Invoke(u"CommitTransaction", {}, {}, &untouched, nullptr);
  EXPECT_EQ(untouched.Long(), 7) << "a commit without a prefix names no version";
  EXPECT_EQ(com_.Call(u"status").Long(), LONG{RAVONEL_SUCCESS});
  EXPECT_EQ(com_.Call(u"databaseName").Text(), server_.name());
  EXPECT_EQ(com_.Call(u"hostName").Text(), "localhost");

  // A second client sees only what was really committed, so this checks the stored data and not
  // the state of com_.
  Client reader(server_.name());
  reader.BeginVersion();
  EXPECT_THAT(reader.Successors(ada, "friends"), ElementsAre(grace, alan));
  EXPECT_EQ(reader.String(grace, "name"), "Grace");
  // Nobody set friend_of directly; it follows from the successor added to ada.
  EXPECT_THAT(reader.Successors(grace, "friend_of"), ElementsAre(ada));
}

TEST_F(RvNativeTest, OwnInstancesLeaveOutASubclasssAndAnIndexRangeIsBounded) {
  Open();
  const LONG ada = NewPerson("Ada", 36);
  // The only Employee among the four, and so the one object that tells the two instance streams
  // apart.
  const LONG grace = NewPerson("Grace", 45, "Employee");
  const LONG alan = NewPerson("Alan", 41);
  const LONG edsger = NewPerson("Edsger", 72);
  com_.Call(u"CommitTransaction");
  com_.Call(u"StartTransaction");
  const LONG person = Id(u"GetClass", "Person");

  const LONG all = com_.Call(u"OpenInstancesStream", {person}).Long();
  // No order is promised for instances, so the comparison ignores it; the index streams below are
  // compared in order.
  EXPECT_THAT(Drain(all), UnorderedElementsAre(ada, grace, alan, edsger));
  const LONG own = com_.Call(u"OpenOwnInstancesStream", {person}).Long();
  // Grace is missing because her class is Employee; the stream above includes subclasses.
  EXPECT_THAT(Drain(own), UnorderedElementsAre(ada, alan, edsger));

  // By name, as scripting hosts pass them; the bounds are inclusive.
  const LONG index = Id(u"GetIndex", "by_age");
  // Of the ages 36, 41, 45 and 72, the range 40 to 45 keeps 41 and 45. The two bounds use
  // different array types and lower bounds on purpose of coverage: VT_VARIANT from 0 and VT_I4
  // from 1.
  const LONG bounded = com_.Call(u"OpenIndexObjectsStream", {index},
                                 {{u"numCriteria", 1},
                                  {u"startValues", Var::Array({40})},
                                  {u"endValues", Var::Longs({45})}})
                           .Long();
  EXPECT_THAT(Drain(bounded), ElementsAre(alan, grace));
  // The key is given as the text "41" and has to be converted to the integer type of age. With no
  // end values the range runs on to 72.
  const LONG open_end = com_.Call(u"OpenIndexObjectsStream", {index},
                                  {{u"numCriteria", 1}, {u"startValues", Var::Array({"41"})}})
                            .Long();
  EXPECT_THAT(Drain(open_end), ElementsAre(alan, grace, edsger));
  // All arguments are positional here. The bounds stay in ascending order, 37 to 45, and only the
  // delivery is reversed: 45 comes before 41, and 36 is out of range.
  const LONG reverse = com_.Call(u"OpenIndexObjectsStream",
                                 {index, 0, int{RVREVERSE}, 1, Var::Array({37}), Var::Array({45})})
                           .Long();
  EXPECT_THAT(Drain(reverse), ElementsAre(grace, alan));
  // Without criteria the stream covers the whole index in order of age: 36, 41, 45, 72.
  const LONG whole = com_.Call(u"OpenIndexObjectsStream", {index}).Long();
  EXPECT_THAT(Drain(whole), ElementsAre(ada, alan, grace, edsger));
}

// Keys of an attribute of UTF-16 strings go to the client library as UTF-16.
TEST_F(RvNativeTest, KeysOfUtf16StringsFindTheirObjects) {
  Open();
  const LONG label = Id(u"GetClass", "Label");
  const LONG text = com_.Call(u"GetClassAttribute", {label, "text"}).Long();
  // Creates a Label with the given text and returns its object number. The text is not nullable,
  // so it is set right away.
  const auto labelled = [&](const char* value) {
    const LONG object = com_.Call(u"CreateObject", {label}).Long();
    com_.Call(u"SetValue", {object, text, int{RV_STRING}, value});
    return object;
  };
  // U+1F600 takes four bytes in UTF-8 and a surrogate pair in UTF-16, so a key passed in the wrong
  // encoding could not match.
  const LONG zoe = labelled("Zo\u00eb \U0001F600");
  const LONG ana = labelled("Ana");
  com_.Call(u"CommitTransaction");
  com_.Call(u"StartTransaction");

  const LONG texts = Id(u"GetEntryPointDictionary", "texts");
  EXPECT_EQ(com_.Call(u"GetObjectFromEntryPoint", {"Zo\u00eb \U0001F600", texts}).Long(), zoe);
  // The optional third argument names the class; the other lookups leave it out.
  EXPECT_EQ(com_.Call(u"GetObjectFromEntryPoint", {"Ana", texts, label}).Long(), ana);
  // The dictionary is case-sensitive, so this is a miss, which gives 0 and not a failure.
  EXPECT_EQ(com_.Call(u"GetObjectFromEntryPoint", {"ana", texts}).Long(), 0);
  EXPECT_THAT(Drain(com_.Call(u"OpenEntryPointStream", {"Ana", texts}).Long()), ElementsAre(ana));
  // Returns nothing to compare; Call() itself checks that the key is accepted here too.
  com_.Call(u"LockObjectsFromEntryPoint", {1, "Ana", texts});

  const LONG index = Id(u"GetIndex", "by_text");
  // "Zoë 😀" extends the start key "Zoë" and so sorts after it, and its "o" sorts before the second
  // "z" of "Zz". "Ana" lies below the range.
  const LONG range = com_.Call(u"OpenIndexObjectsStream", {index},
                               {{u"numCriteria", 1},
                                {u"startValues", Var::Array({"Zo\u00eb"})},
                                {u"endValues", Var::Array({"Zz"})}})
                         .Long();
  EXPECT_THAT(Drain(range), ElementsAre(zoe));
}

TEST_F(RvNativeTest, AFailureGivesEFailWithTheClientsText) {
  Open();
  const std::string log = server_.installation().path("com.log");
  com_.Call(u"SetLogFile", {log});
  // Object number 0 names no class, which makes the call fail inside the client library.
  const std::string told = com_.Fails(u"CreateObject", {0});
  EXPECT_FALSE(told.empty());
  // The text delivered with the exception and the one kept by the object have to agree.
  EXPECT_EQ(com_.Call(u"Error").Text(), told);
  const LONG status = com_.Call(u"status").Long();
  EXPECT_FALSE(RV_SUCCEEDED(static_cast<sts_status>(status)));

  // The same through the interface's own slot, with the thread's error information.
  const auto* iid = library_.symbol<const IID*>("IID_IRvNative");
  // The interface id is an exported data symbol, so the pointer leads to the IID itself and not to
  // a function.
  ASSERT_NE(iid, nullptr);
  IRvNative* native = nullptr;
  ASSERT_EQ(com_.object()->QueryInterface(*iid, reinterpret_cast<void**>(&native)), S_OK);
  // Starts at -1 so that the 0 checked below proves that the failing call wrote its result.
  LONG made = -1;
  EXPECT_EQ(native->CreateObject(0, &made), E_FAIL);
  EXPECT_EQ(made, 0);
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so it has to come right after
  // the failing call.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR description = nullptr;
  info->GetDescription(&description);
  // UniqueBstr takes over the string that GetDescription allocated for the caller.
  EXPECT_EQ(utf8_from_bstr(UniqueBstr(description).get()), told);
  GUID guid;
  info->GetGUID(&guid);
  // The error object names the interface whose method failed.
  EXPECT_EQ(guid, *iid);
  info->Release();
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(native->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
            S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_OK);
  // S_FALSE is the regular answer for an interface without error information; it is not an error
  // code.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  support->Release();
  native->Release();

  com_.Call(u"SetLogFile", {""});
  // This failure comes after the log was switched away and must not reach the file. The EndsWith
  // check below would catch an extra line.
  com_.Fails(u"CreateObject", {0});
  std::ifstream file(log);
  std::stringstream written;
  written << file.rdbuf();
  EXPECT_THAT(written.str(), HasSubstr("RavonelCOM log starting at "));
  // The whole line is compared: the client call with its arguments, then the status in hex and the
  // same text that the caller received.
  EXPECT_THAT(written.str(), HasSubstr("RvCtx_CreateObject(connection, (RvOid*)object, "
                                       "(RvOid)clazz):Error:" +
                                       hex_status(status) + ":" + told + "\n"));
  EXPECT_THAT(written.str(), testing::EndsWith("Switching to logfile:(null)\n---------\n"));
}

// Each value goes in through SetValue and comes back through GetValue as the same text.
TEST_F(RvNativeTest, ValuesKeepTheirTypeAndTheirWholeValue) {
  Open();
  // One object serves all cases, and the attribute "any" takes values of every type, so each case
  // replaces the value before it.
  const LONG person = NewPerson("Ada", 36);
  const LONG any = Member(u"GetClassAttribute", "any");
  // The type passed to SetValue decides the conversion, whatever type the VARIANT has; read_as is
  // the type GetValue has to give back.
  struct Case {
    RvTypeCode type;
    Var value;
    VARTYPE read_as;
    std::string text;
  };
  // RV_LONG and RV_NUMERIC come back as texts: 9223372036854775807 fits neither a VT_I4 nor
  // exactly a double. DATE counts days from 1899-12-30, so 36585 is 2000-02-29 and .75 is 18:00,
  // which RV_DATE does not keep. Intervals are in days: 1.0 / 24 is one hour.
  const Case cases[] = {
      {RV_STRING, Var("caf\u00e9 \U0001F600"), VT_BSTR, "caf\u00e9 \U0001F600"},
      {RV_STRING, Var(12), VT_BSTR, "12"},  // changed to a string, not taken for a pointer
      {RV_INTEGER, Var("-17"), VT_I4, "-17"},
      {RV_SHORT, Var(-1), VT_I2, "-1"},
      {RV_LONG, Var("9223372036854775807"), VT_BSTR, "9223372036854775807"},
      {RV_NUMERIC, Var("-12.34"), VT_BSTR, "-12.34"},
      {RV_DOUBLE, Var(0.1), VT_R8, "0.1"},
      {RV_FLOAT, Var(1.5), VT_R4, "1.5"},
      {RV_BOOLEAN, Var::Boolean(5), VT_BOOL, "True"},  // any non-zero value is true
      {RV_BOOLEAN, Var(0), VT_BOOL, "False"},
      {RV_CHAR, Var(0xE9), VT_UI1, "233"},
      {RV_TIMESTAMP, Var("2026-12-28 17:30:05.250"), VT_DATE, "2026-12-28 17:30:05.250"},
      {RV_DATE, Var::Date(36585.75), VT_DATE, "2000-02-29"},  // the time of day is dropped
      {RV_INTERVAL, Var(-1.5), VT_R8, "-1.5"},
      {RV_INTERVAL, Var(1.0 / 24), VT_R8, "0.041666666666666664"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(RvTypeToString(c.type)) + " " + c.text;
    com_.Call(u"SetValue", {person, any, int(c.type), c.value});
    const Var read = com_.Call(u"GetValue", {person, any});
    EXPECT_EQ(read.type(), c.read_as) << label;
    EXPECT_EQ(read.Text(), c.text) << label;
    // The stored type has to follow the latest value, since the attribute itself does not fix one.
    EXPECT_EQ(com_.Call(u"GetType", {person, any}).Long(), LONG(c.type)) << label;
  }

  // All 19 digits that an attribute keeps, at its precision and scale.
  const LONG amount = Member(u"GetClassAttribute", "amount");
  // 16 digits before the point and 3 after it, more than a double can hold, so a detour through
  // VT_R8 would change the last ones.
  const char* const big = "-1234567890123456.789";
  com_.Call(u"SetValue", {person, amount, int{RV_NUMERIC}, big});
  EXPECT_EQ(com_.Call(u"GetValue", {person, amount}).Text(), big);
  com_.Call(u"SetValue", {person, amount, int{RV_NUMERIC}, "7.5"});
  // The scale of 3 fills up the decimals, so 7.5 reads as 7.500.
  EXPECT_EQ(com_.Call(u"GetValue", {person, amount}).Text(), "7.500");

  com_.Call(u"SetValue", {person, any, int{RV_INTEGER_LIST}, Var::Longs({3, -4, 5})});
  Var list = com_.Call(u"GetValue", {person, any});
  // A list is always read as an array of VARIANTs, although this one was written as an array of
  // VT_I4.
  EXPECT_EQ(list.type(), VT_ARRAY | VT_VARIANT);
  EXPECT_THAT(list.Longs(), ElementsAre(3, -4, 5));
  EXPECT_EQ(com_.Call(u"GetDimension", {person, any, 0}).Long(), 3);
  // The last two arguments are a count and a zero-based start: 2 elements from position 1 of {3,
  // -4, 5} are -4 and 5.
  EXPECT_THAT(com_.Call(u"GetListElements", {person, any, int{RV_INTEGER_LIST}, 2, 1}).Longs(),
              ElementsAre(-4, 5));

  // An empty array is the empty list.
  com_.Call(u"SetValue", {person, any, int{RV_INTEGER_LIST}, Var::Longs({})});
  EXPECT_EQ(com_.Call(u"GetDimension", {person, any, 0}).Long(), 0);
  // Elements() also gives nothing for a value that is no array, so the dimension above is what
  // proves that an empty list is stored.
  EXPECT_THAT(com_.Call(u"GetValue", {person, any}).Longs(), ElementsAre());

  // A mixed array: the integer 2 is converted to the element type and comes back as the text "2".
  com_.Call(u"SetValue", {person, any, int{RV_STRING_LIST}, Var::Array({"one", 2, "dr\u00e9i"})});
  std::vector<std::string> texts;
  for (const Var& element : com_.Call(u"GetValue", {person, any}).Elements()) {
    texts.push_back(element.Text());
  }
  EXPECT_THAT(texts, ElementsAre("one", "2", "dr\u00e9i"));

  com_.Call(u"SetValue", {person, any, int{RV_INTERVAL_LIST}, Var::Array({-1.5, 0.25})});
  std::vector<std::string> intervals;
  for (const Var& element : com_.Call(u"GetValue", {person, any}).Elements()) {
    intervals.push_back(element.Text());
  }
  EXPECT_THAT(intervals, ElementsAre("-1.5", "0.25"));

  // A text is read and written in ranges of bytes.
  com_.Call(u"SetValue", {person, any, int{RV_TEXT}, "abcdef"});
  // Count 3 and start 2 select "cde" from "abcdef"; the bytes arrive as numbers.
  EXPECT_THAT(com_.Call(u"GetListElements", {person, any, int{RV_TEXT}, 3, 2}).Longs(),
              ElementsAre('c', 'd', 'e'));
  // An attribute of UTF-16 strings is given UTF-16, whatever the characters.
  const LONG wide = Member(u"GetClassAttribute", "wide");
  // Neither character is ASCII, and the first needs two UTF-16 units, so a wrong encoding would
  // change the text.
  com_.Call(u"SetValue", {person, wide, int{RV_STRING}, "\U0001F600\u00e9"});
  EXPECT_EQ(com_.Call(u"GetValue", {person, wide}).Text(), "\U0001F600\u00e9");
  // Ends the transaction, since the reader below sees committed data only.
  com_.Call(u"CommitTransaction");

  // Another client reads what the object wrote.
  Client reader(server_.name());
  reader.BeginVersion();
  EXPECT_EQ(reader.String(person, "name"), "Ada");
  EXPECT_EQ(reader.Integer(person, "age"), 36);
  void* units = nullptr;
  // The client library allocates the value and leaves it to the caller, who has to free it with
  // RvMFree.
  reader.Check(RvCtxMGetValue(reader, person, "wide", nullptr, &units, nullptr, nullptr));
  // Reads the raw memory as UTF-16 up to the zero unit, so this checks the stored encoding and not
  // just the converted text.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(units)), u"\U0001F600\u00e9");
  RvMFree(units);
}

TEST_F(RvNativeTest, AWrongArgumentIsRefusedWithItsReason) {
  Open();
  const LONG person = NewPerson("Ada", 36);
  const LONG any = Member(u"GetClassAttribute", "any");
  // Each bound is a count and a lower bound, so this describes a 2 by 2 array starting at 0.
  const SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
  Var grid = Var::Of(VT_ARRAY | VT_I4, 0);
  // The Var was made with a null array pointer; from here on it owns the array and destroys it.
  // Copying it into the table below copies the array too.
  grid.get()->parray = SafeArrayCreate(VT_I4, 2, bounds);
  // The arguments go to SetValue, what labels the row in a failure message, and reason is the
  // exact text expected.
  struct Case {
    const char* what;
    std::vector<Var> arguments;
    const char* reason;
  };
  // Each row passes a type code that its value cannot satisfy. For example, the largest DATE is
  // 2958465, the last day of 9999, so 3e6 lies beyond it.
  const Case cases[] = {
      {"a scalar for a list", {person, any, int{RV_INTEGER_LIST}, 5}, "not an array"},
      {"two dimensions",
       {person, any, int{RV_INTEGER_LIST}, grid},
       "multidimentional not supported"},
      {"texts for integers",
       {person, any, int{RV_INTEGER_LIST}, Var::Array({"x"})},
       "Type mismatch."},
      {"integers for a boolean list",
       {person, any, int{RV_BOOLEAN_LIST}, Var::Longs({1})},
       "invalid array element type"},
      {"a date out of range",
       {person, any, int{RV_TIMESTAMP}, Var::Date(3e6)},
       "DATE->RvTimestamp conversion failed"},
      {"a text for a date", {person, any, int{RV_TIMESTAMP}, "soon"}, "Type mismatch."},
      {"a long that is no number", {person, any, int{RV_LONG}, "12x"}, "Type mismatch."},
      {"a numeric of 39 digits", {person, any, int{RV_NUMERIC}, std::string(39, '9')}, ""},
      {"a type without values", {person, any, int{RV_SELECTION}, 1}, "Invalid type"},
  };
  for (const Case& c : cases) {
    const std::string told = com_.Fails(u"SetValue", c.arguments);
    // A row without a reason is checked only for giving some text, as its wording is left open.
    if (*c.reason) {
      EXPECT_EQ(told, c.reason) << c.what;
    }
    EXPECT_FALSE(told.empty()) << c.what;
  }
  // RV_INTEGER is no list type, so there are no elements to ask for.
  EXPECT_EQ(com_.Fails(u"GetListElements", {person, any, int{RV_INTEGER}, 1}), "invalid type");
  EXPECT_EQ(com_.Fails(u"CreateObjects", {Id(u"GetClass", "Person"), -1}), "invalid count");
  EXPECT_EQ(com_.Fails(u"GetConnectionOption", {int{RV_SCHEMA_NAMESPACE}}), "invalid type");

  // The dispatch layer refuses what it cannot convert or does not know, before any call.
  EXPECT_EQ(com_.Invoke(u"GetObjectClass", {"seven"}, {}, nullptr, nullptr), DISP_E_TYPEMISMATCH);
  // These go through Invoke because the refusal is the return value itself; Call and Fails expect
  // S_OK or DISP_E_EXCEPTION.
  EXPECT_EQ(com_.Invoke(u"GetObjectClass", {}, {}, nullptr, nullptr), DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(com_.Invoke(u"RemoveObject", {1, 2}, {}, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  // Stopped by GetIDsOfNames, so the object's Invoke is not reached.
  EXPECT_EQ(com_.Invoke(u"DropDatabase", {}, {}, nullptr, nullptr), DISP_E_UNKNOWNNAME);
  // The object is still there and works.
  EXPECT_EQ(com_.Call(u"GetObjectClass", {person}).Long(), Id(u"GetClass", "Person"));
}

TEST_F(RvNativeTest, LookupsAndStreamsEndWithoutFailing) {
  Open();
  EXPECT_EQ(Id(u"GetClass", "Nobody"), 0);
  // The 0 alone does not say why nothing was found; the status keeps the reason although the call
  // succeeded.
  EXPECT_EQ(com_.Call(u"status").Long(), LONG{RAVONEL_NOSUCHCLASS});
  const LONG person = Id(u"GetClass", "Person");
  EXPECT_EQ(com_.Call(u"GetClassAttribute", {person, "height"}).Long(), 0);
  EXPECT_EQ(Id(u"GetIndex", "by_height"), 0);

  const LONG ada = NewPerson("Ada", 36);
  // A second Ada, so that her name matches two objects in the dictionary.
  const LONG twin = NewPerson("Ada", 36);
  const LONG grace = NewPerson("Grace", 45);
  const LONG names = Id(u"GetEntryPointDictionary", "names");
  // The lookup for a single object refuses to choose between two matches; the plural form below
  // returns both.
  EXPECT_EQ(com_.Fails(u"GetObjectFromEntryPoint", {"Ada", names}), "too many match");
  EXPECT_EQ(com_.Call(u"GetObjectFromEntryPoint", {"Grace", names}).Long(), grace);
  EXPECT_EQ(com_.Call(u"GetObjectFromEntryPoint", {"Linus", names}).Long(), 0);
  EXPECT_THAT(com_.Call(u"GetObjectsFromEntryPoint", {"Ada", names}).Longs(),
              UnorderedElementsAre(ada, twin));

  const LONG friends = Member(u"GetClassRelationship", "friends");
  // An empty relationship gives 0, two successors give a failure, so this getter suits only
  // relationships with at most one.
  EXPECT_EQ(com_.Call(u"GetSuccessor", {ada, friends}).Long(), 0);
  com_.Call(u"SetSuccessors", {ada, friends, Var::Longs({twin, grace})});
  EXPECT_EQ(com_.Fails(u"GetSuccessor", {ada, friends}), "too many successors");
  EXPECT_EQ(com_.Call(u"GetSuccessorNumber", {ada, friends}).Long(), 2);
  // Follows friends backwards: ada is the one person who has grace as a successor.
  EXPECT_THAT(com_.Call(u"GetPredecessors", {grace, friends}).Longs(), ElementsAre(ada));
  // An empty array is a valid argument: there is nothing to add or lock, and in SetSuccessors it
  // removes all successors.
  com_.Call(u"AddSuccessors", {grace, friends, Var::Longs({})});
  com_.Call(u"LockObjects", {Var::Longs({}), int{RVWRITE}});
  com_.Call(u"SetSuccessors", {ada, friends, Var::Longs({})});
  EXPECT_EQ(com_.Call(u"GetSuccessorNumber", {ada, friends}).Long(), 0);
  // An invalid object is a failure, unlike the empty relationship above, which gave 0.
  EXPECT_NE(com_.Fails(u"GetSuccessor", {0, friends}), "");

  const LONG stream = com_.Call(u"OpenInstancesStream", {person, 2}).Long();
  Var skipped = 1;
  com_.Invoke(u"SkipObjects", {stream, 1}, {}, &skipped, nullptr);
  EXPECT_EQ(skipped.Long(), 1);
  // Asking for no objects gives an empty VARIANT and leaves the position alone, as the next line
  // shows.
  EXPECT_THAT(com_.Call(u"NextObjects", {stream, 0}).type(), VT_EMPTY);
  // Three persons less the skipped one leave two. Asking for 5 is no error; the result is just
  // shorter.
  EXPECT_EQ(com_.Call(u"NextObjects", {stream, 5}).Longs().size(), 2u);
  EXPECT_EQ(com_.Call(u"NextObject", {stream}).Long(), 0);
  // The stream is at its end, so none of the 4 can be skipped. The method writes the number it did
  // skip back through the reference.
  LONG count = 4;
  Var by_reference = Var::Of(VT_BYREF | VT_I4, 0);
  // Points at the local variable, which has to outlive the call.
  by_reference.get()->plVal = &count;
  com_.Call(u"SkipObjects", {stream, by_reference});
  by_reference.get()->vt = VT_EMPTY;  // it owns nothing
  EXPECT_EQ(count, 0) << "skipping past the end";
  com_.Call(u"CloseStream", {stream});

  const LONG attributes = com_.Call(u"OpenAttributesStream", {ada}).Long();
  std::vector<LONG> properties;
  // NextProperty signals the end with 0, in the same way as NextObject.
  for (LONG p; (p = com_.Call(u"NextProperty", {attributes}).Long()) != 0;) properties.push_back(p);
  EXPECT_THAT(properties, testing::Contains(Member(u"GetClassAttribute", "age")));

  // Given a prefix, the commit names a version and returns that name, which begins with the
  // prefix.
  const std::string version = com_.Call(u"CommitTransaction", {"nightly"}).Text();
  EXPECT_THAT(version, testing::StartsWith("nightly"));
  const LONG versions = com_.Call(u"OpenVersionStream").Long();
  // Compared without regard to case, so the stream may spell the name differently from the commit.
  EXPECT_THAT(com_.Call(u"NextVersion", {versions}).Text(), testing::StrCaseEq(version));
  EXPECT_EQ(com_.Call(u"NextVersion", {versions}).Text(), "");
  // Takes the place of a transaction, which the commit above has ended, and reads the data as of
  // the named version.
  com_.Call(u"StartVersionAccess", {version});
  // Ada, her twin and Grace. The numbers of classes and objects stay usable across the commit.
  EXPECT_EQ(com_.Call(u"GetInstancesNumber", {person}).Long(), 3);
  EXPECT_EQ(com_.Call(u"IsPredefinedObject", {person}).Text(), "False");
  EXPECT_EQ(com_.Call(u"IsPredefinedObject", {Id(u"GetClass", "RvClass")}).Text(), "True");
  com_.Call(u"EndVersionAccess");

  EXPECT_EQ(com_.Call(u"GetMajorVersion").Long(), 9);
  EXPECT_EQ(com_.Call(u"GetMinorVersion").Long(), 1);
  EXPECT_EQ(com_.Call(u"TypeToString", {int{RV_NUMERIC}}).Text(), "RV_NUMERIC");
  // The inverse of TypeToString, from the name back to the type code.
  EXPECT_EQ(com_.Call(u"StringToType", {"RV_SHORT"}).Long(), LONG{RV_SHORT});
  EXPECT_EQ(com_.Call(u"GetConnectionState").Long(), LONG{RV_STATE_CONNECTED});
  com_.Call(u"DisconnectDatabase");
}

// An object that aggregates an RvNative: it hands out the inner object's interfaces as its own.
class Aggregate final : public IUnknown {
 public:
  explicit Aggregate(IClassFactory& factory) {
    // Passes itself as the outer object and asks for IID_IUnknown, as COM requires for
    // aggregation. The counter already has its initial value here, so the inner object may use it
    // at once.
    made = factory.CreateInstance(this, IID_IUnknown, reinterpret_cast<void**>(&inner_));
  }
  ~Aggregate() {
    // This reference is to the inner object's own IUnknown, and giving it back ends the inner
    // object.
    if (inner_) inner_->Release();
  }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    // COM identity: whichever interface is asked for IUnknown, the answer has to be the outer
    // object.
    if (iid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // An interface obtained this way counts its references on the outer object, though the inner
    // one implements it.
    return inner_->QueryInterface(iid, object);
  }
  ULONG AddRef() override { return ++references; }
  // Never deletes: the object lives on the stack, and the count exists for the test to read.
  ULONG Release() override { return --references; }

  HRESULT made;
  ULONG references = 1;

 private:
  IUnknown* inner_ = nullptr;
};

TEST(RvNativeModule, CanBeAggregated) {
  Installation installation;
  AutomationLibrary library;
  IClassFactory* factory = library.Factory();
  {
    // The block ends the aggregate before the factory is released and the library is asked whether
    // it can be unloaded.
    Aggregate outer(*factory);
    ASSERT_EQ(outer.made, S_OK);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // One reference from the start and one for the dispatch pointer.
    EXPECT_EQ(outer.references, 2u) << "the inner object counts on the outer one";
    IUnknown* identity = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Asked through the inner object's interface, yet answered by the outer one.
    EXPECT_EQ(identity, &outer);
    identity->Release();
    // Takes over the dispatch reference. Declared after outer, it is destroyed first and releases
    // while outer still exists.
    Automation by_name(dispatch);
    EXPECT_EQ(by_name.Call(u"GetMajorVersion").Long(), 9);
  }
  factory->Release();
  // S_OK means that no object or factory is left; one missed Release above would give S_FALSE.
  EXPECT_EQ(library.symbol<HRESULT (*)()>("DllCanUnloadNow")(), S_OK);
}

TEST(RvNativeModule, RegistersItsClassAndCountsItsObjects) {
  Installation installation;
  AutomationLibrary library;
  // Reads a registered value below Classes. A colon separates a key from a named value in it, as
  // in InprocServer32:ThreadingModel.
  const auto value = [](const std::string& name) {
    return rvs_getenv_registry("Classes\\" + name).value_or("<unset>");
  };
  const std::string clsid = guid_text(library.clsid()).text;
  // The versioned ProgID and the one without a version have to lead to the same class; CurVer
  // links the second to the first.
  EXPECT_EQ(value("Ravonel.RvNative.1\\CLSID"), clsid);
  EXPECT_EQ(value("Ravonel.RvNative\\CurVer"), "Ravonel.RvNative.1");
  EXPECT_EQ(value("CLSID\\" + clsid), "RvNative Class");
  EXPECT_EQ(value("CLSID\\" + clsid + "\\InprocServer32:ThreadingModel"), "Apartment");
  EXPECT_EQ(value("CLSID\\" + clsid + "\\VersionIndependentProgID"), "Ravonel.RvNative");

  const auto can_unload = library.symbol<HRESULT (*)()>("DllCanUnloadNow");
  {
    Automation object(library.Create());
    // A living object keeps the library loaded. After the block the same question has to give
    // S_OK.
    EXPECT_EQ(can_unload(), S_FALSE);
    // Another class, or an aggregate that does not ask for the inner IUnknown, is refused.
    IClassFactory* factory = library.Factory();
    void* made = nullptr;
    // An outer object is given, but IID_IDispatch is requested where aggregation allows only
    // IID_IUnknown.
    EXPECT_EQ(factory->CreateInstance(object.object(), IID_IDispatch, &made),
              CLASS_E_NOAGGREGATION);
    factory->Release();
    EXPECT_EQ(library.symbol<AutomationLibrary::GetClassObject>("DllGetClassObject")(
                  IID_IDispatch, IID_IClassFactory, &made),
              CLASS_E_CLASSNOTAVAILABLE);
  }
  EXPECT_EQ(can_unload(), S_OK);

  // An entry of some other class, there to show that unregistering removes only the library's own
  // keys.
  const std::vector<SettingValue> other = {{"Classes\\CLSID\\{other}", "kept"}};
  ASSERT_EQ(rvs_setsettings(other), sts::OK);
  ASSERT_EQ(library.symbol<HRESULT (*)()>("DllUnregisterServer")(), S_OK);
  EXPECT_EQ(value("Ravonel.RvNative"), "<unset>");
  EXPECT_EQ(value("Ravonel.RvNative.1\\CLSID"), "<unset>");
  EXPECT_EQ(value("CLSID\\" + clsid + "\\InprocServer32"), "<unset>");
  EXPECT_EQ(value("CLSID\\{other}"), "kept");
}

// A caller that passes no place for a result gets E_POINTER, as COM asks, whatever the state.
TEST_F(RvNativeTest, AMissingPlaceForAResultIsEPointer) {
  // The dispatch interface of the object is its dual interface.
  auto* const native = static_cast<IRvNative*>(com_.object());
  // Owns the name for the whole test, because the calls below run twice and capture it by
  // reference.
  const UniqueBstr person(bstr_from_utf8("Person"));
  // Each entry is run later, once per state. The other arguments are plausible numbers that need
  // not exist, since the missing pointer has to be noticed before they are used.
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"get_status", [&] { return native->get_status(nullptr); }},
      {"get_connection", [&] { return native->get_connection(nullptr); }},
      {"GetClass", [&] { return native->GetClass(person.get(), nullptr); }},
      {"Error", [&] { return native->Error(nullptr); }},
      {"GetConnectionState", [&] { return native->GetConnectionState(nullptr); }},
      {"TypeToString", [&] { return native->TypeToString(RV_INTEGER, nullptr); }},
      {"NextObject", [&] { return native->NextObject(1, nullptr); }},
      {"GetValue", [&] { return native->GetValue(1, 1, nullptr); }},
      {"CreateObject", [&] { return native->CreateObject(1, nullptr); }},
      {"CommitTransaction", [&] { return native->CommitTransaction(*Var::Missing(), nullptr); }},
  };
  const auto expect_refused = [&](const char* state) {
    for (const auto& [call, run] : calls) EXPECT_EQ(run(), E_POINTER) << call << ", " << state;
  };
  // Without a connection these calls could also fail for that reason; E_POINTER shows that the
  // pointer is checked first.
  expect_refused("not connected");
  Open();
  expect_refused("in a transaction");
  // It still works.
  EXPECT_GT(Id(u"GetClass", "Person"), 0);
}

}  // namespace
}  // namespace rv::test
