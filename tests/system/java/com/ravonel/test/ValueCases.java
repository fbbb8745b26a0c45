package com.ravonel.test;

import static com.ravonel.RvNative.*;
import static com.ravonel.test.BindingTest.out;

import com.ravonel.RvException;
import java.util.ArrayList;
import java.util.List;

/** Values of every type, written through setValue and read back through getValue. */
final class ValueCases {
  private ValueCases() {}

  private record Column(String name, String declaration, int type, Object value) {}

  private static final List<Column> EVERY_TYPE = new ArrayList<>();

  private static void column(String name, String declaration, int type, Object value) {
    EVERY_TYPE.add(new Column(name, declaration, type, value));
  }

  static {
    column("v_b", "BOOLEAN", RV_BOOLEAN, true);
    column("v_c", "CHAR", RV_CHAR, '\u00e9');
    column("v_s", "STRING CHARACTER SET UTF8", RV_STRING, "Gr\u00fc\u00dfe \ud83c\udf89");
    column("v_w", "NVARCHAR(40)", RV_STRING, "wide \ud83d\ude00 \u00e9");
    column("v_t", "TEXT", RV_TEXT, "a text of some length");
    column("v_d", "DOUBLE", RV_DOUBLE, 3.25e100);
    column("v_f", "FLOAT", RV_FLOAT, 1.5f);
    column("v_day", "DATE", RV_DATE, new short[] {2024, 2, 29, 0, 0, 0, 0});
    column("v_ts", "TIMESTAMP", RV_TIMESTAMP, new short[] {2023, 12, 31, 23, 59, 58, 999});
    column("v_span", "INTERVAL", RV_INTERVAL, -90061001L);
    column("v_y", "BYTE", RV_BYTE, (byte) 0xE9);
    column("v_sh", "SHORT", RV_SHORT, (short) -12345);
    column("v_i", "INTEGER", RV_INTEGER, -7);
    column("v_l", "LONG", RV_LONG, Long.MIN_VALUE + 1);
    column("v_n", "NUMERIC(19, 2)", RV_NUMERIC, "-12345678901234567.89");
    column("v_raw", "BYTES", RV_BYTES, new byte[] {0, 1, (byte) 255});
    column("v_flags", "LIST(BOOLEAN)", RV_BOOLEAN_LIST, new boolean[] {true, false, true});
    column("v_reals", "LIST(DOUBLE)", RV_DOUBLE_LIST, new double[] {0.5, -1});
    column("v_floats", "LIST(FLOAT)", RV_FLOAT_LIST, new float[] {0.25f});
    column("v_days", "LIST(DATE)", RV_DATE_LIST,
        new short[] {2020, 1, 1, 0, 0, 0, 0, 1999, 12, 31, 0, 0, 0, 0});
    column(
        "v_stamps", "LIST(TIMESTAMP)", RV_TIMESTAMP_LIST, new short[] {2001, 9, 9, 1, 46, 40, 123});
    column("v_spans", "LIST(INTERVAL)", RV_INTERVAL_LIST, new long[] {1000, -1});
    column("v_shorts", "LIST(SHORT)", RV_SHORT_LIST, new short[] {-1, 2});
    column("v_ints", "LIST(INTEGER)", RV_INTEGER_LIST, new int[] {30, -10, 20});
    column("v_longs", "LIST(LONG)", RV_LONG_LIST, new long[] {Long.MAX_VALUE, 0});
    column("v_nums", "LIST(NUMERIC(19, 0))", RV_NUMERIC_LIST,
        new String[] {"1234567890123456789", "-1"});
    column("v_words", "LIST(STRING CHARACTER SET UTF8)", RV_STRING_LIST,
        new String[] {"plain", "\ud83c\udf89"});
    column("v_wides", "LIST(NVARCHAR(20))", RV_STRING_LIST,
        new String[] {"na\u00efve", "\ud83d\ude00", "\u00e9"});
  }

  static void everyType(String database) throws Exception {
    List<String> declarations = new ArrayList<>();
    for (Column column : EVERY_TYPE) declarations.add(column.name + " " + column.declaration);
    try (Session writer = new Session(database)) {
      writer.sql("CREATE CLASS Everything (" + String.join(", ", declarations) + ")", "COMMIT");
      startTransaction(writer.context, 0);
      int cls = writer.classId("Everything");
      int object = createObject(writer.context, cls);
      for (Column column : EVERY_TYPE) {
        try {
          setValue(writer.context, object, writer.attribute(cls, column.name), column.type,
              column.value);
        } catch (RvException e) {
          throw new AssertionError(column.name + ": " + e, e);
        }
      }
      Check.equal(null, commitTransaction(writer.context, null), "the version of a commit");
    }
    try (Session reader = new Session(database)) {
      startVersionAccess(reader.context, null);
      int cls = reader.classId("Everything");
      int object = reader.only(cls);
      for (Column column : EVERY_TYPE) {
        Object value = getValue(reader.context, object, reader.attribute(cls, column.name), 0);
        Check.equal(column.value, value, column.name);
        out.println(column.name + " = " + Check.show(value));
      }
    }
  }

  static void scalars(String database) throws Exception {
    try (Session session = new Session(database)) {
      session.sql(
          "CREATE CLASS Scalars (k CHAR, y BYTE, sh SHORT, i INTEGER, l LONG, span INTERVAL,"
              + " f FLOAT, d DOUBLE, b BOOLEAN, s STRING, none INTEGER, amount NUMERIC(19, 2),"
              + " day DATE)",
          "COMMIT");
      long c = session.context;
      startTransaction(c, 0);
      int cls = session.classId("Scalars");
      int o = createObject(c, cls);
      int k = session.attribute(cls, "k");
      int i = session.attribute(cls, "i");
      int l = session.attribute(cls, "l");
      int span = session.attribute(cls, "span");
      int none = session.attribute(cls, "none");
      int amount = session.attribute(cls, "amount");
      int day = session.attribute(cls, "day");

      // A CHAR is one Latin-1 byte.
      setCharValue(c, o, k, RV_CHAR, '\u00e9');
      Check.equal('\u00e9', getCharValue(c, o, k, 0), "the char U+00E9");
      Check.equal((byte) 0xE9, getByteValue(c, o, k, RV_CHAR), "the byte of the char");
      Check.raises(Statuses.INCOMPTYPE,
          () -> setCharValue(c, o, k, RV_CHAR, '\u0100'), "a char beyond Latin-1");
      Check.equal('\u00e9', getValue(c, o, k, 0), "the char after the refusal");
      setByteValue(c, o, k, RV_CHAR, (byte) 'A');
      Check.equal('A', getValue(c, o, k, RV_CHAR), "a char set as a byte");

      // Each getter and setter takes only its own types.
      setIntegerValue(c, o, i, RV_INTEGER, 42);
      Check.equal(42, getIntegerValue(c, o, i, 0), "an integer");
      Check.raises(Statuses.INCOMPTYPE, () -> getFloatValue(c, o, i, 0), "a float of an integer");
      Check.raises(Statuses.INCOMPTYPE, () -> getLongValue(c, o, i, 0), "a long of an integer");
      Check.raises(Statuses.INCOMPTYPE,
          () -> getIntegerValue(c, o, i, RV_SHORT), "an integer expected as a short");
      Check.raises(Statuses.INCOMPTYPE,
          () -> setShortValue(c, o, i, RV_INTEGER, (short) 1), "a short setter with RV_INTEGER");
      Check.raises(
          Statuses.INCOMPTYPE, () -> getValue(c, o, i, RV_LONG), "a value of another type");
      setLongValue(c, o, l, RV_LONG, 5);
      Check.raises(Statuses.INCOMPTYPE, () -> getDoubleValue(c, o, l, 0), "a double of a long");
      Check.equal(5L, getLongValue(c, o, l, 0), "a long");

      // Intervals are milliseconds.
      setLongValue(c, o, span, RV_INTERVAL, -1);
      Check.equal(-1L, getLongValue(c, o, span, RV_INTERVAL), "an interval of -1 ms");
      Check.equal(-1L, getValue(c, o, span, 0), "the same as an object");

      // Nulls and missing values.
      Check.that(isDefaultValue(c, o, none), "an attribute never set");
      removeValue(c, o, none);
      setValue(c, o, none, RV_INTEGER, null);
      Check.equal(RV_NULL, getType(c, o, none), "the type of a null");
      Check.equal(null, getValue(c, o, none, RV_INTEGER), "a null value");
      Check.raises(Statuses.NOVALUE, () -> getIntegerValue(c, o, none, 0), "an integer of a null");

      // A numeric is built from all of its text, or refused; never cut.
      setValue(c, o, amount, RV_NUMERIC, "-12345678901234567.89");
      Check.raises(Statuses.NUMERICOVERFLOW,
          ()
              -> setValue(c, o, amount, RV_NUMERIC, "12345678901234567890123456789012345678"),
          "38 digits in a NUMERIC(19, 2)");
      Check.raises(Statuses.INVALNUMFORMAT,
          () -> setValue(c, o, amount, RV_NUMERIC, "12x"), "a numeric that is no number");
      Check.equal("-12345678901234567.89", getValue(c, o, amount, 0), "the numeric kept");

      // Wrong Java objects are refused, and change nothing.
      String message = Check.raises(Statuses.INCOMPTYPE,
          () -> setValue(c, o, i, RV_INTEGER, "forty-two"), "a String for an integer");
      Check.equal("Incompatible type", message, "the message");
      Check.equal("Incompatible type", error(c), "the context's error text");
      Check.raises(
          Statuses.INCOMPTYPE, () -> setValue(c, o, i, RV_INTEGER, 7L), "a Long for an integer");
      Check.raises(Statuses.ARRAYTOOSMALL,
          () -> setValue(c, o, day, RV_DATE, new short[3]), "a short[3] for a date");
      Check.raises(Statuses.INCOMPTYPE,
          () -> setValue(c, o, day, RV_DATE, new int[7]), "an int[] for a date");
      Check.equal(42, getValue(c, o, i, 0), "the integer after the refusals");
      commitTransaction(c, null);
    }
  }

  static void listRanges(String database) throws Exception {
    try (Session session = new Session(database)) {
      session.sql("CREATE CLASS Ranges (ints LIST(INTEGER), stamps LIST(TIMESTAMP),"
              + " spans LIST(INTERVAL), nums LIST(NUMERIC(10, 2)), flags LIST(BOOLEAN),"
              + " words LIST(STRING))",
          "COMMIT");
      long c = session.context;
      startTransaction(c, 0);
      int cls = session.classId("Ranges");
      int o = createObject(c, cls);
      int ints = session.attribute(cls, "ints");
      int stamps = session.attribute(cls, "stamps");
      int spans = session.attribute(cls, "spans");
      int nums = session.attribute(cls, "nums");
      int flags = session.attribute(cls, "flags");
      int words = session.attribute(cls, "words");

      setValue(c, o, ints, RV_INTEGER_LIST, new int[] {1, 2, 3, 4, 5});
      int[] three = new int[3];
      Check.equal(3, getListElements(c, o, ints, RV_INTEGER_LIST, three, 3, 1), "a range");
      Check.equal(new int[] {2, 3, 4}, three, "the range read");
      Check.raises(Statuses.ARRAYTOOSMALL,
          () -> getListElements(c, o, ints, RV_INTEGER_LIST, new int[2], 3, 0), "a short array");
      Check.raises(Statuses.INCOMPTYPE,
          () -> getListElements(c, o, ints, RV_INTEGER_LIST, new long[3], 3, 0), "a long[]");
      Check.equal(1, getListElements(c, o, ints, RV_INTEGER_LIST, three, 3, RV_CURRENT_OFFSET),
          "the rest after the range");
      Check.equal(0, getListElements(c, o, ints, RV_INTEGER_LIST, three, 3, RV_CURRENT_OFFSET),
          "nothing after the end");

      short[] moments = {2020, 1, 2, 3, 4, 5, 6, 2021, 2, 3, 4, 5, 6, 7, 2022, 3, 4, 5, 6, 7, 8};
      setValue(c, o, stamps, RV_TIMESTAMP_LIST, moments);
      short[] read = new short[21];
      Check.equal(
          21, getListElements(c, o, stamps, RV_TIMESTAMP_LIST, read, 3, 0), "three timestamps");
      Check.equal(moments, read, "the timestamps");
      Check.raises(Statuses.ARRAYTOOSMALL,
          ()
              -> getListElements(c, o, stamps, RV_TIMESTAMP_LIST, new short[20], 3, 0),
          "20 shorts for three timestamps");
      short[] thirteen = new short[13];
      System.arraycopy(moments, 0, thirteen, 0, 13);
      setValue(c, o, stamps, RV_TIMESTAMP_LIST, thirteen);
      Check.equal(new short[] {2020, 1, 2, 3, 4, 5, 6}, getValue(c, o, stamps, 0),
          "13 shorts make one timestamp");

      setValue(c, o, spans, RV_INTERVAL_LIST, new long[] {5, -1, 86400000});
      long[] millis = new long[2];
      Check.equal(2, getListElements(c, o, spans, RV_INTERVAL_LIST, millis, 2, 1), "intervals");
      Check.equal(new long[] {-1, 86400000}, millis, "the intervals");

      setValue(c, o, nums, RV_NUMERIC_LIST, new String[] {"1.25", "-2.50", "3"});
      String[] texts = new String[2];
      Check.equal(2, getListElements(c, o, nums, RV_NUMERIC_LIST, texts, 2, 0), "numerics");
      Check.equal(new String[] {"1.25", "-2.50"}, texts, "the numerics");

      setValue(c, o, flags, RV_BOOLEAN_LIST, new boolean[] {false, true});
      boolean[] truth = new boolean[2];
      Check.equal(2, getListElements(c, o, flags, RV_BOOLEAN_LIST, truth, 2, 0), "booleans");
      Check.equal(new boolean[] {false, true}, truth, "the booleans");

      setValue(c, o, words, RV_STRING_LIST, new String[] {"a", null, "c"});
      Check.equal(new String[] {"a", null, "c"}, getValue(c, o, words, 0), "a null element");
      Check.raises(Statuses.INVALSTRINGSIZE,
          ()
              -> getListElements(c, o, words, RV_STRING_LIST, new String[3], 3, 0),
          "a range of a string list");

      setListElements(c, o, ints, RV_INTEGER_LIST, new int[] {9, 8}, 5, 0, false);
      Check.equal(new int[] {9, 8, 3, 4, 5}, getValue(c, o, ints, 0), "the array's elements only");
      setListElements(c, o, ints, RV_INTEGER_LIST, new int[] {7}, 1, 0, true);
      Check.equal(new int[] {7}, getValue(c, o, ints, 0), "the rest discarded");

      // An empty array is the empty list, not NULL, whichever call writes it.
      setValue(c, o, ints, RV_INTEGER_LIST, new int[0]);
      Check.equal(new int[0], getValue(c, o, ints, 0), "an empty list");
      setValue(c, o, spans, RV_INTERVAL_LIST, new long[0]);
      Check.equal(new long[0], getValue(c, o, spans, 0), "an empty interval list");
      setValue(c, o, nums, RV_NUMERIC_LIST, new String[0]);
      Check.equal(new String[0], getValue(c, o, nums, 0), "an empty numeric list");
      setValue(c, o, words, RV_STRING_LIST, new String[0]);
      Check.equal(new String[0], getValue(c, o, words, 0), "an empty string list");
      setListElements(c, o, flags, RV_BOOLEAN_LIST, new boolean[0], 0, 0, true);
      Check.equal(new boolean[0], getValue(c, o, flags, 0), "a list emptied by a range");
      setValue(c, o, ints, RV_INTEGER_LIST, new int[] {7});
      Check.raises(Statuses.INCOMPTYPE,
          () -> setValue(c, o, ints, RV_INTEGER_LIST, new double[] {1}), "a double[] for ints");
      setValue(c, o, ints, RV_INTEGER_LIST, null);
      Check.equal(null, getValue(c, o, ints, 0), "a null list");
      commitTransaction(c, null);
    }
  }
}
