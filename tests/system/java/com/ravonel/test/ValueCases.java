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
    column("v_stamps", "LIST(TIMESTAMP)", RV_TIMESTAMP_LIST,
        new short[] {2001, 9, 9, 1, 46, 40, 123});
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
  }

  static void listRanges(String database) throws Exception {
  }
}
