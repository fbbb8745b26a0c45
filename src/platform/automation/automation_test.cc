/*
 * Checks the automation runtime through its public calls: text, variants, dates, arrays, the
 * thread's error record and GUIDs, and calls made by name through a dispatch table. The dispatch
 * tests drive `Counter`, a small object on the stack whose `GetIDsOfNames` and `Invoke` hand over
 * to the table that it shares with the runtime's helpers. Much of what is checked is ownership:
 * who frees a string, and whether a copy outlives its source. `Counter` also leaves an error
 * record when it fails, which ties the dispatch tests to the error functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/automation/automation.h"
#include "platform/automation/dispatch.h"

namespace {

UniqueBstr text(std::string_view utf8) { return UniqueBstr(bstr_from_utf8(utf8)); }

TEST(Bstr, CarriesUtf8BothWays) {
  // Even an empty text must give an allocated BSTR, since null is the sign of a failed conversion.
  for (const std::string_view sample : {"", "caf\u00e9", "\U0001F600 and \u20AC"}) {
    const UniqueBstr b = text(sample);
    ASSERT_NE(b, nullptr) << sample;
    EXPECT_EQ(utf8_from_bstr(b.get()), std::string(sample));
  }
  EXPECT_EQ(SysStringLen(text("\U0001F600").get()), 2u);  // a surrogate pair
  // In turn: a sequence cut short, an overlong form of "/", an encoded surrogate, and a code point
  // just above U+10FFFF.
  for (const std::string_view bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_EQ(bstr_from_utf8(bad), nullptr) << "a malformed sequence converts";
  }
  const OLECHAR lone[] = {u'a', 0xD800, 0};
  const UniqueBstr unpaired(SysAllocString(lone));
  EXPECT_EQ(utf8_from_bstr(unpaired.get()), std::nullopt);
  // A null BSTR counts as empty text, not as a failed conversion.
  EXPECT_EQ(utf8_from_bstr(nullptr), "");
}

// The variant made here owns nothing, so callers need not clear it.
VARIANT of_long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4, v.lVal = value;
  return v;
}

// Converts each case to its target type, then converts the result to a BSTR, so that one text
// column can check results of every type.
TEST(Variant, ChangesTypeOrRefuses) {
  struct Case {
    VARTYPE from_type;
    const char* from;  // for VT_BSTR; else `number` is the value
    double number;
    VARTYPE to;
    HRESULT expected;
    const char* as_text;  // the result made a BSTR, or null
  };
  // The overflow cases lie outside their targets: 70000 is above the 32767 of VT_I2, and 256 and
  // -1 are outside the 0 to 255 of VT_UI1. VT_NULL refuses to become a number, while VT_EMPTY
  // becomes 0.
  const Case cases[] = {
      {VT_I4, nullptr, 42, VT_BSTR, S_OK, "42"},
      {VT_BSTR, " 17 ", 0, VT_I4, S_OK, "17"},
      {VT_BSTR, "seventeen", 0, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {VT_R8, nullptr, 2.5, VT_I4, S_OK, "2"},  // a half goes to the even integer
      {VT_R8, nullptr, 3.5, VT_I2, S_OK, "4"},
      {VT_I4, nullptr, 70000, VT_I2, DISP_E_OVERFLOW, nullptr},
      {VT_I4, nullptr, 256, VT_UI1, DISP_E_OVERFLOW, nullptr},
      {VT_I4, nullptr, -1, VT_UI1, DISP_E_OVERFLOW, nullptr},
      {VT_I4, nullptr, 2, VT_BOOL, S_OK, "True"},
      {VT_BSTR, "false", 0, VT_BOOL, S_OK, "False"},
      {VT_BSTR, "2024-02-29 13:45:00", 0, VT_DATE, S_OK, "2024-02-29 13:45:00"},
      {VT_R8, nullptr, 0.5, VT_DATE, S_OK, "1899-12-30 12:00:00"},
      {VT_R8, nullptr, 1e300, VT_R4, DISP_E_OVERFLOW, nullptr},
      {VT_NULL, nullptr, 0, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {VT_EMPTY, nullptr, 0, VT_I4, S_OK, "0"},
  };
  for (const Case& c : cases) {
    ScopedVariant from;
    from.vt = c.from_type;
    // The string belongs to `from`, whose destructor frees it at the end of each pass.
    if (c.from_type == VT_BSTR) from.bstrVal = bstr_from_utf8(c.from);
    if (c.from_type == VT_I4) from.lVal = static_cast<LONG>(c.number);
    if (c.from_type == VT_R8) from.dblVal = c.number;
    // Starts as VT_EMPTY, which is what a refused conversion has to leave behind.
    ScopedVariant to;
    const std::string label = c.from ? c.from : std::to_string(c.number);
    ASSERT_EQ(VariantChangeType(&to, &from, 0, c.to), c.expected) << label;
    if (FAILED(c.expected)) {
      EXPECT_EQ(to.vt, VT_EMPTY) << "a refused conversion changed its destination: " << label;
      continue;
    }
    EXPECT_EQ(to.vt, c.to) << label;
    ScopedVariant shown;
    ASSERT_EQ(VariantChangeType(&shown, &to, 0, VT_BSTR), S_OK) << label;
    EXPECT_EQ(utf8_from_bstr(shown.bstrVal), c.as_text) << label;
  }
}

TEST(Variant, ReadsThroughAReferenceAndConvertsInPlace) {
  LONG target = 7;
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BYREF | VT_I4;
  // The variant only points at `target` and owns nothing, so it is a plain VARIANT without a
  // clearing destructor.
  reference.plVal = &target;
  ScopedVariant value;
  ASSERT_EQ(VariantChangeType(&value, &reference, 0, VT_I4), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 7);

  // Source and destination are one variant here, so the number has to be read before the string
  // takes its place.
  ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_BSTR), S_OK);
  EXPECT_EQ(utf8_from_bstr(value.bstrVal), "7");
}

// A DATE counts days from 30 December 1899, with the time of day as the fraction. The fraction
// runs forward even before that day: -1.25 is day -1, 29 December, plus 0.25 of a day, so 06:00
// and not 18:00 of the day before.
TEST(Dates, ConvertBothWaysToTheMillisecond) {
  struct Case {
    SYSTEMTIME time;
    DATE date;
  };
  // SYSTEMTIME puts the day of the week before the day: {1899, 12, 6, 30, ...} is Saturday the
  // 30th. The last two cases are the first and last days of the supported range.
  const Case cases[] = {
      {{1899, 12, 6, 30, 0, 0, 0, 0}, 0.0},    {{1899, 12, 5, 29, 6, 0, 0, 0}, -1.25},
      {{1900, 1, 1, 1, 0, 0, 0, 0}, 2.0},      {{2000, 2, 2, 29, 18, 0, 0, 0}, 36585.75},
      {{100, 1, 5, 1, 0, 0, 0, 0}, -657434.0}, {{9999, 12, 5, 31, 0, 0, 0, 0}, 2958465.0},
  };
  for (const Case& c : cases) {
    DATE date;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.time, &date)) << c.date;
    EXPECT_DOUBLE_EQ(date, c.date);
    SYSTEMTIME back;
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back)) << c.date;
    EXPECT_EQ(std::tie(back.wYear, back.wMonth, back.wDay, back.wHour, back.wDayOfWeek),
              std::tie(c.time.wYear, c.time.wMonth, c.time.wDay, c.time.wHour, c.time.wDayOfWeek))
        << c.date;
  }
  // The last millisecond of a day shows an error of rounding either way: a little too low reads
  // back as 998, a little too high carries into the next second and day.
  const SYSTEMTIME with_milliseconds = {2026, 12, 0, 28, 23, 59, 59, 999};
  DATE date;
  ASSERT_TRUE(SystemTimeToVariantTime(&with_milliseconds, &date));
  SYSTEMTIME back;
  ASSERT_TRUE(VariantTimeToSystemTime(date, &back));
  EXPECT_EQ(back.wMilliseconds, 999);
  EXPECT_EQ(back.wSecond, 59);

  // A day that the month lacks is refused, not carried into March. 3e6 lies past 2958465, the last
  // day of the year 9999.
  const SYSTEMTIME february_30 = {2023, 2, 0, 30, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToVariantTime(&february_30, &date));
  EXPECT_FALSE(VariantTimeToSystemTime(3e6, &back));
  EXPECT_FALSE(VariantTimeToSystemTime(NAN, &back));
}

TEST(SafeArray, OwnsItsElementsAndChecksBounds) {
  // Two elements from lower bound 1: the valid indices are 1 and 2, so 3 is refused below.
  UniqueSafeArray strings(SafeArrayCreateVector(VT_BSTR, 1, 2));
  ASSERT_NE(strings, nullptr);
  LONG index = 2;
  const UniqueBstr two = text("two");
  // The array stores a copy, so `two` keeps its own string and can be put again.
  ASSERT_EQ(SafeArrayPutElement(strings.get(), &index, two.get()), S_OK);
  index = 3;
  EXPECT_EQ(SafeArrayPutElement(strings.get(), &index, two.get()), DISP_E_BADINDEX);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(strings.get(), &copy), S_OK);
  const UniqueSafeArray owned_copy(copy);
  // The source goes first, so the read below succeeds only if the copy has strings of its own.
  strings.reset();
  BSTR read = nullptr;
  index = 2;
  ASSERT_EQ(SafeArrayGetElement(owned_copy.get(), &index, &read), S_OK);
  // GetElement hands out a new string, which the caller has to free.
  const UniqueBstr owned_read(read);
  EXPECT_EQ(utf8_from_bstr(read), "two");

  // Each bound is a count and then a lower bound. The second dimension has 2 elements from 1, so
  // its upper bound is 1 + 2 - 1 = 2.
  const SAFEARRAYBOUND bounds[] = {{3, 0}, {2, 1}};
  const UniqueSafeArray grid(SafeArrayCreate(VT_I4, 2, bounds));
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetDim(grid.get()), 2u);
  ASSERT_EQ(SafeArrayGetUBound(grid.get(), 2, &upper), S_OK);
  EXPECT_EQ(upper, 2);
  EXPECT_EQ(SafeArrayGetUBound(grid.get(), 3, &upper), DISP_E_BADINDEX);

  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(grid.get(), &data), S_OK);
  // The refusal leaves the array whole. The access must end before `grid` goes out of scope, or
  // its deleter would be refused in the same way.
  EXPECT_EQ(SafeArrayDestroy(grid.get()), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(grid.get()), S_OK);
}

TEST(ErrorInfo, OneRecordAThreadTakenOnce) {
  ICreateErrorInfo* made = nullptr;
  ASSERT_EQ(CreateErrorInfo(&made), S_OK);
  made->SetDescription(u"it broke");
  IErrorInfo* info = nullptr;
  // Both pointers hold a reference of their own, and each is released once.
  ASSERT_EQ(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  made->Release();
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  // The thread's record keeps the object alive after this last release of the test's own.
  info->Release();

  IErrorInfo* taken = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  BSTR description = nullptr;
  taken->GetDescription(&description);
  EXPECT_EQ(utf8_from_bstr(UniqueBstr(description).get()), "it broke");
  taken->Release();
  // The first call emptied the record, and `taken` is set to null instead of keeping the released
  // pointer.
  EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
  EXPECT_EQ(taken, nullptr);
}

// A small dual interface to drive through its table.
struct ICounter : IDispatch {
  // `total` and `text` are results, which a caller through `Invoke` gets in the result variant.
  // The pointer of `Halve` is an argument as well as the result.
  virtual HRESULT Add(LONG amount, LONG times, LONG* total) = 0;
  virtual HRESULT Describe(BSTR prefix, VARIANT suffix, VARIANT_BOOL loud, BSTR* text) = 0;
  virtual HRESULT Halve(LONG* value) = 0;
};

class Counter final : public ICounter {
 public:
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  // The object lives on the stack of a test, so references are not counted and a release never
  // deletes it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    return dispatch_ids_of_names(table(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                 EXCEPINFO* exception, UINT* argument_error) override {
    return dispatch_invoke(table(), this, id, flags, parameters, result, exception, argument_error);
  }

  HRESULT Add(LONG amount, LONG times, LONG* total) override {
    // Fails as an automation method does: the description goes into the thread's record and the
    // result says only E_FAIL. `dispatch_invoke` is expected to bring the two together in the
    // caller's EXCEPINFO.
    if (times < 0) {
      ICreateErrorInfo* made = nullptr;
      CreateErrorInfo(&made);
      made->SetDescription(u"negative times");
      IErrorInfo* info = nullptr;
      made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
      SetErrorInfo(0, info);
      info->Release();
      made->Release();
      return E_FAIL;
    }
    *total = sum_ += amount * times;
    return S_OK;
  }
  HRESULT Describe(BSTR prefix, VARIANT suffix, VARIANT_BOOL loud, BSTR* out) override {
    std::string text = utf8_from_bstr(prefix).value_or("?");
    // An omitted VARIANT without a default arrives as VT_ERROR, which is how the method tells it
    // from a value that was given.
    if (suffix.vt == VT_ERROR) text += "<none>";
    if (suffix.vt == VT_BSTR) text += *utf8_from_bstr(suffix.bstrVal);
    if (loud) text += "!";
    *out = bstr_from_utf8(text);
    return S_OK;
  }
  HRESULT Halve(LONG* value) override {
    *value /= 2;
    return S_OK;
  }

  // Built on the first call and then shared. The names follow the order of the C++ parameters, and
  // a name's position is the id for passing that argument by name. The numbers 1 to 3 are the
  // member ids that `Invoke` takes.
  static const DispatchTable& table() {
    static const DispatchTable members = {
        dispatch_method<&ICounter::Add>("Add", 1, {"amount", optional("times", 1), "total"}),
        dispatch_method<&ICounter::Describe>(
            "Describe", 2, {"prefix", optional("suffix"), optional("loud", VARIANT_TRUE), "text"}),
        dispatch_method<&ICounter::Halve>("Halve", 3, {in_out("value")}),
    };
    return members;
  }

 private:
  // Grows over the calls on one object, so what a test expects depends on the calls before.
  LONG sum_ = 0;
};

DISPID id_of(IDispatch& object, const char16_t* name) {
  DISPID id = DISPID_UNKNOWN;
  // The interface takes names that are not const, hence the cast.
  OLECHAR* names[] = {const_cast<OLECHAR*>(name)};
  EXPECT_EQ(object.GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  return id;
}

TEST(Dispatch, FillsDefaultsConvertsAndTakesNamedArguments) {
  Counter counter;
  IDispatch& object = counter;
  // Found although the table says "Add": names match in any letter case.
  const DISPID add = id_of(object, u"ADD");
  ASSERT_EQ(add, 1);

  // Add("5"): the text converts, and `times` takes its default.
  VARIANT five;
  VariantInit(&five);
  five.vt = VT_BSTR;
  five.bstrVal = bstr_from_utf8("5");
  DISPPARAMS one = {&five, nullptr, 1, 0};
  ScopedVariant total;
  ASSERT_EQ(object.Invoke(add, IID_NULL, 0, DISPATCH_METHOD, &one, &total, nullptr, nullptr), S_OK);
  EXPECT_EQ(total.vt, VT_I4);
  EXPECT_EQ(total.lVal, 5);
  // The caller still owns its argument after the call, converted or not.
  VariantClear(&five);

  // Add(times:=3, amount:=2), named in the other order.
  OLECHAR* names[] = {const_cast<OLECHAR*>(u"Add"), const_cast<OLECHAR*>(u"times"),
                      const_cast<OLECHAR*>(u"amount")};
  DISPID ids[3];
  ASSERT_EQ(object.GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  // The first id is the member's; those after it are the positions of its parameters, counted from
  // 0.
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 0);
  // Named values pair with `named_ids` by index: times 3 and amount 2 give 6, added to the 5 of
  // the call before.
  VARIANT named[] = {of_long(3), of_long(2)};
  DISPID named_ids[] = {ids[1], ids[2]};
  DISPPARAMS by_name = {named, named_ids, 2, 2};
  ASSERT_EQ(object.Invoke(add, IID_NULL, 0, DISPATCH_METHOD, &by_name, &total, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(total.lVal, 11);

  // Describe("a") and Describe("a", "b", False): a missing VARIANT reaches the method as such.
  VARIANT arguments[3];
  // All three are made empty first, since the first call fills just one and the loop at the end
  // clears them all.
  for (VARIANT& v : arguments) VariantInit(&v);
  // Positional arguments are stored last to first, so the prefix sits at the highest index and
  // `loud` at 0.
  arguments[2].vt = VT_BSTR, arguments[2].bstrVal = bstr_from_utf8("a");
  DISPPARAMS just_prefix = {&arguments[2], nullptr, 1, 0};
  ScopedVariant described;
  ASSERT_EQ(
      object.Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &just_prefix, &described, nullptr, nullptr),
      S_OK);
  // `loud` was left out and takes its default of true, which adds the "!".
  EXPECT_EQ(utf8_from_bstr(described.bstrVal), "a<none>!");
  arguments[1].vt = VT_BSTR, arguments[1].bstrVal = bstr_from_utf8("b");
  arguments[0].vt = VT_BOOL, arguments[0].boolVal = VARIANT_FALSE;
  DISPPARAMS all = {arguments, nullptr, 3, 0};
  ASSERT_EQ(object.Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &all, &described, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(utf8_from_bstr(described.bstrVal), "ab");
  EXPECT_EQ(arguments[1].vt, VT_BSTR) << "the caller's argument was taken";
  for (VARIANT& v : arguments) VariantClear(&v);

  // Halve(ByRef 9) writes back.
  LONG value = 9;
  VARIANT reference;
  VariantInit(&reference);
  // The pointer leads to the caller's own variable: 9 / 2 is 4 in integers, seen both there and in
  // the result.
  reference.vt = VT_BYREF | VT_I4, reference.plVal = &value;
  DISPPARAMS in_out_argument = {&reference, nullptr, 1, 0};
  ScopedVariant halved;
  ASSERT_EQ(
      object.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &in_out_argument, &halved, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(halved.lVal, 4);
}

TEST(Dispatch, RefusesWhatDoesNotFitAndPassesFailuresOn) {
  Counter counter;
  IDispatch& object = counter;
  OLECHAR* unknown[] = {const_cast<OLECHAR*>(u"Subtract")};
  DISPID id;
  EXPECT_EQ(object.GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(object.Invoke(99, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // Null parameters count as no arguments, and `amount` has no default to stand in.
  EXPECT_EQ(object.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTOPTIONAL);

  // `Add` accepts at most two arguments from a caller, as `total` is its result.
  VARIANT too_many[] = {of_long(1), of_long(2), of_long(3)};
  DISPPARAMS three = {too_many, nullptr, 3, 0};
  EXPECT_EQ(object.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &three, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);

  VARIANT word;
  VariantInit(&word);
  word.vt = VT_BSTR, word.bstrVal = bstr_from_utf8("many");
  // The array shares the string of `word`, so it is freed once, through `word`. Stored last to
  // first, "many" is `times` and 1 is `amount`.
  VARIANT mismatched[] = {word, of_long(1)};
  DISPPARAMS two = {mismatched, nullptr, 2, 0};
  // Starts at a value that is no valid position, so that the expected 0 proves it was written.
  UINT bad = 99;
  EXPECT_EQ(object.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, &bad),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bad, 0u) << "the position of `times` in rgvarg";
  VariantClear(&word);

  VARIANT failing[] = {of_long(-1), of_long(1)};
  DISPPARAMS negative = {failing, nullptr, 2, 0};
  EXCEPINFO exception;
  // An assertion, because `exception` has no initial value and may be read only after the call has
  // filled it.
  ASSERT_EQ(object.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &negative, nullptr, &exception, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_FAIL);
  EXPECT_EQ(utf8_from_bstr(exception.bstrDescription), "negative times");
  // The strings of the EXCEPINFO belong to the caller.
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrHelpFile);
}

}  // namespace

namespace {

TEST(Guid, ReadsWhatItWrites) {
  const GUID guid = {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  EXPECT_STREQ(guid_text(guid).text, "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  // Either letter case is read, while writing gives capitals. The three refused texts are a digit
  // short, hold a "G", and use round brackets for braces.
  EXPECT_EQ(guid_from_text("{0123abcd-4567-89ef-fedc-ba9876543210}"), guid);
  EXPECT_EQ(guid_from_text("{0123ABCD-4567-89EF-FEDC-BA987654321}"), std::nullopt);
  EXPECT_EQ(guid_from_text("{0123ABCD-4567-89EF-FEDC-BA987654321G}"), std::nullopt);
  EXPECT_EQ(guid_from_text("(0123ABCD-4567-89EF-FEDC-BA9876543210)"), std::nullopt);
}

}  // namespace
