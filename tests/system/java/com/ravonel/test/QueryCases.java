package com.ravonel.test;

import static com.ravonel.RvNative.*;

import com.ravonel.RvSQLNative;
import com.ravonel.sql.RvSQLValue;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** Finding objects: indexes, entry points, streams, relationships and SQL results. */
final class QueryCases {
  private QueryCases() {}

  // The codes of the objects that an index stream gives, in its order.
  private static List<Integer> codes(long c, int stream, int code) throws Exception {
    List<Integer> codes = new ArrayList<>();
    for (int o; (o = nextIndexEntry(c, stream)) != 0;) codes.add(getIntegerValue(c, o, code, 0));
    closeStream(c, stream);
    return codes;
  }

  static void indexesAndEntryPoints(String database) throws Exception {
    try (Session session = new Session(database)) {
      session.sql(
          "CREATE CLASS Part (code INTEGER NOT NULL, label NVARCHAR(20) NOT NULL, tag STRING)",
          "CREATE INDEX by_code ON Part (code)", "CREATE INDEX by_label ON Part (label)",
          "CREATE ENTRY_POINT DICTIONARY labels ON Part (label) CASE SENSITIVE",
          "CREATE ENTRY_POINT DICTIONARY tags ON Part (tag)", "COMMIT");
      long c = session.context;
      startTransaction(c, 0);
      int cls = session.classId("Part");
      int code = session.attribute(cls, "code");
      String[] tags = {"t1", "t2", "dup", "dup", "t5"};
      for (int i = 1; i <= 5; ++i) {
        int o = createObject(c, cls);
        setIntegerValue(c, o, code, RV_INTEGER, i);
        setValue(c, o, session.attribute(cls, "label"), RV_STRING, "\u00e9" + i + "\u20ac");
        setValue(c, o, session.attribute(cls, "tag"), RV_STRING, tags[i - 1]);
      }
      commitTransaction(c, null);

      startVersionAccess(c, null);
      int byCode = getIndex(c, "by_code");
      int byLabel = getIndex(c, "by_label");
      int labels = getEntryPointDictionary(c, "labels");
      int tagged = getEntryPointDictionary(c, "tags");
      Check.that(byCode != 0 && byLabel != 0 && labels != 0 && tagged != 0, "the schema");
      Check.equal(5, getIndexEntriesNumber(c, byCode), "the entries of the index");

      // Ranges are inclusive; a missing bound is open.
      Check.equal(List.of(2, 3, 4),
          codes(c,
              openIndexObjectsStream(c, byCode, 0, RVDIRECT, new Object[] {2}, new Object[] {4}, 0),
              code),
          "codes 2 to 4");
      Check.equal(List.of(5, 4, 3, 2),
          codes(c, openIndexObjectsStream(c, byCode, cls, RVREVERSE, new Object[] {2}, null, 0),
              code),
          "codes down to 2");
      Check.equal(List.of(1, 2),
          codes(c, openIndexObjectsStream(c, byCode, 0, RVDIRECT, null, new Object[] {2}, 0), code),
          "codes up to 2");

      int three = getObjectFromIndex(c, new Object[] {3}, byCode, 0);
      Check.equal(3, getIntegerValue(c, three, code, 0), "the object of code 3");
      Check.equal(1, getObjectNumberFromIndex(c, new Object[] {3, "ignored"}, byCode, 0),
          "more key values than criteria");
      Check.equal(0, getObjectFromIndex(c, new Object[] {9}, byCode, 0), "no object of code 9");
      Check.raises(Statuses.INCOMPTYPE,
          () -> getObjectsFromIndex(c, new Object[] {"three"}, byCode, 0), "a String for a code");

      // UTF-16 keys, of an index and of a dictionary.
      int four = getObjectFromIndex(c, new Object[] {"\u00e94\u20ac"}, byLabel, cls);
      Check.equal(4, getIntegerValue(c, four, code, 0), "the object labelled \u00e94\u20ac");
      int two = getObjectFromEntryPoint(c, "\u00e92\u20ac", labels, 0);
      Check.equal(2, getIntegerValue(c, two, code, 0), "the entry point \u00e92\u20ac");
      Check.equal(two, getObjectFromEntryPoint(c, "\u00e92\u20ac", labels, cls),
          "the same within the class");

      Check.equal(0, getObjectFromEntryPoint(c, "none", tagged, 0), "no such entry point");
      Check.equal(2, getObjectNumberFromEntryPoint(c, "dup", tagged, 0), "two under one key");
      Check.equal(2, getObjectsFromEntryPoint(c, "dup", tagged, 0).length, "both of them");
      String message = Check.raises(Statuses.TOO_MANY_VALUES,
          () -> getObjectFromEntryPoint(c, "dup", tagged, 0), "one of two");
      Check.equal(String.format("Ravonel Java binding error: More than one object found with entry"
                          + " point dictionary 0x%x",
                      tagged),
          message, "the message");
      int stream = openEntryPointStream(c, "dup", tagged, 0, 0);
      Check.that(nextObject(c, stream) != 0 && nextObject(c, stream) != 0, "two in the stream");
      Check.equal(0, nextObject(c, stream), "the end of the stream");
      closeStream(c, stream);
      endVersionAccess(c);
    }
  }

  static void rows(String database) throws Exception {
    try (Session session = new Session(database)) {
      session.sql("CREATE CLASS Line (qty SHORT, tags LIST(INTEGER), name STRING,"
              + " wide NVARCHAR(10), amount NUMERIC(10, 2), octet BYTE, stamp TIMESTAMP, ratio FLOAT,"
              + " raw BYTES)",
          "COMMIT",
          "INSERT INTO Line VALUES (-5, LIST(INTEGER)(3, 1, 2), 'x', N'\\u00e9\\u20ac', 12.50, 200,"
              + " TIMESTAMP '2024-01-02 03:04:05.006007' AT UTC, 0.5, X'0001ff')",
          "COMMIT");
      long c = session.context;
      int s = session.statement;
      session.sql("SELECT qty, tags, name, wide, amount, octet, stamp, ratio,"
          + " 123456789012345678901234567890123456.78, raw FROM Line");
      Check.equal(10, RvSQLNative.numResultCols(c, s), "the columns");
      Check.equal("qty", RvSQLNative.getColumnName(c, s, 1), "the first column's name");
      Check.equal(RV_SHORT, RvSQLNative.getColumnType(c, s, 1), "the first column's type");
      Check.equal(null, RvSQLNative.getStmtInfo(c, s, 3), "an option that a query has not");
      int rows = RvSQLNative.openStream(c, s);
      Check.that(RvSQLNative.next(c, rows), "a row");

      // A negative short, whichever getter reads it.
      Check.equal((short) -5, RvSQLNative.getRowValue(c, rows, 1), "the short");
      Check.equal((short) -5, RvSQLNative.getShortRowValue(c, rows, 1), "as a short");
      Check.equal(-5, RvSQLNative.getIntegerRowValue(c, rows, 1), "as an int");
      Check.equal(-5L, RvSQLNative.getLongRowValue(c, rows, 1), "as a long");

      // A list column gives a row for each element.
      Check.equal(3, RvSQLNative.getRowValue(c, rows, 2), "the first element");
      RvSQLValue value = RvSQLNative.getRowSQLValue(c, rows, 2);
      Check.equal(RV_INTEGER, value.getType(), "its type");
      Check.equal(3, value.getValue(), "its value");
      Check.that(value.isLoaded(), "loaded");

      // A media value, whole and in a range.
      Check.equal(new byte[] {0, 1, -1}, RvSQLNative.getRowValue(c, rows, 10), "the bytes");
      Check.equal(new byte[] {1, -1}, RvSQLNative.getRowListElements(c, rows, 10, RV_BYTES, 2, 1),
          "a range of them");

      Check.equal("x", RvSQLNative.getRowValue(c, rows, 3), "a string");
      Check.equal("\u00e9\u20ac", RvSQLNative.getRowValue(c, rows, 4), "a UTF-16 string");
      Check.equal(12.5, RvSQLNative.getDoubleRowValue(c, rows, 5), "a numeric as a double");
      String message = Check.raises(Statuses.INCOMPTYPE,
          () -> RvSQLNative.getDoubleRowValue(c, rows, 3), "a string as a double");
      Check.equal("Type RV_STRING is incompatible with RV_DOUBLE", message, "the message");
      Check.equal(200, RvSQLNative.getIntegerRowValue(c, rows, 6), "a byte, unsigned");
      Check.equal(new short[] {2024, 1, 2, 3, 4, 5, 6},
          RvSQLNative.getTimestampRowValue(c, rows, 7), "a timestamp");
      Check.raises(Statuses.INCOMPTYPE,
          () -> RvSQLNative.getTimestampRowValue(c, rows, 1), "a short as a timestamp");
      Check.equal(0.5f, RvSQLNative.getFloatRowValue(c, rows, 8), "a float");
      Check.equal(0.5, RvSQLNative.getDoubleRowValue(c, rows, 8), "a float as a double");
      Check.equal("123456789012345678901234567890123456.78", RvSQLNative.getRowValue(c, rows, 9),
          "38 digits");
      for (int element : new int[] {1, 2}) {
        Check.that(RvSQLNative.next(c, rows), "the row of " + element);
        Check.equal(element, RvSQLNative.getIntegerRowValue(c, rows, 2), "the element");
        Check.equal((short) -5, RvSQLNative.getShortRowValue(c, rows, 1), "the same short");
      }
      Check.that(!RvSQLNative.next(c, rows), "no fourth row");
      closeStream(c, rows);

      Check.raises(Statuses.NULLPOINTER, () -> RvSQLNative.execDirect(c, s, null), "no query");
      Check.that(
          (RvSQLNative.execDirect(c, s, "SELECT FROM WHERE") & 1) == 0, "a failure is returned");
      session.sql("BEGIN\n DECLARE k INTEGER DEFAULT 41;\n SET k = k + 1;\n RETURN k;\nEND");
      Check.equal(RV_INTEGER, RvSQLNative.getParamType(c, s, RvSQLNative.RVSQL_RESULT), "a result");
      Check.equal(42, RvSQLNative.getParamValue(c, s, RvSQLNative.RVSQL_RESULT), "its value");
      Check.equal(new int[0], RvSQLNative.getParamDimensions(c, s, RvSQLNative.RVSQL_RESULT),
          "a scalar has no dimension");
    }
  }

  static void streams(String database) throws Exception {
    try (Session session = new Session(database)) {
      session.sql("CREATE CLASS Base (k INTEGER)", "CREATE CLASS Derived UNDER Base (e INTEGER)",
          "COMMIT", "INSERT INTO Base (k) VALUES (1)", "INSERT INTO Base (k) VALUES (2)",
          "INSERT INTO Base (k) VALUES (3)", "INSERT INTO Derived (k, e) VALUES (4, 4)", "COMMIT");
      long c = session.context;
      startVersionAccess(c, null);
      int base = session.classId("Base");
      Check.equal(4, getInstancesNumber(c, base), "with the subclass's");
      Check.equal(3, getOwnInstancesNumber(c, base), "its own");
      Check.that(
          Arrays.stream(getAllSubclasses(c, base)).anyMatch(id -> id != base), "the subclass");

      int own = openOwnInstancesStream(c, base, 0);
      Check.equal(2, nextObjects(c, own, 2).length, "the first two");
      Check.equal(1, nextObjects(c, own, 2).length, "the last one");
      Check.equal(0, nextObjects(c, own, 2).length, "none left");
      Check.equal(0, nextObject(c, own), "the end");
      closeStream(c, own);
      Check.fails(() -> nextObject(c, own), "a closed stream");

      int all = openInstancesStream(c, base, 0);
      Check.that(nextObject(c, all) != 0, "a first object");
      Check.equal(3, skipObjects(c, all, 10), "the three left");
      Check.equal(0, skipObjects(c, all, 10), "none left to skip");
      closeStream(c, all);

      int first = openInstancesStream(c, base, 0);
      int properties = openAttributesStream(c, nextObject(c, first));
      Check.that(nextProperty(c, properties) != 0, "an attribute");
      closeStream(c, properties);
      closeStream(c, first);
    }
  }

  static void relationships(String database) throws Exception {
    try (Session session = new Session(database)) {
      session.sql("CREATE CLASS Node (name STRING, next RELATIONSHIP (Node),"
              + " kids RELATIONSHIP LIST (Node))",
          "COMMIT");
      long c = session.context;
      startTransaction(c, 0);
      int cls = session.classId("Node");
      int next = getClassRelationship(c, cls, "next");
      int kids = getClassRelationship(c, cls, "kids");
      Check.that(next != 0 && kids != 0, "the relationships");
      Check.equal(0, getClassRelationship(c, cls, "nothing"), "no such relationship");
      int[] nodes = createObjects(c, 3, cls);
      Check.equal(3, nodes.length, "three new objects");
      int a = nodes[0], b = nodes[1], d = nodes[2];

      Check.equal(0, getSuccessor(c, a, next), "no successor yet");
      removeAllSuccessors(c, a, next);
      setSuccessor(c, a, next, b);
      Check.equal(b, getSuccessor(c, a, next), "the first successor");
      setSuccessor(c, a, next, d);
      Check.equal(d, getSuccessor(c, a, next), "the successor replaced");

      Check.equal(new int[0], getSuccessors(c, a, kids), "no kids");
      setSuccessors(c, a, kids, new int[] {b, d});
      Check.equal(new int[] {b, d}, getSuccessors(c, a, kids), "two kids");
      Check.equal(2, getSuccessorNumber(c, a, kids), "their number");
      Check.equal(new int[] {b, d}, getAddedSuccessors(c, a, kids), "added in the transaction");
      String message =
          Check.raises(Statuses.TOO_MANY_VALUES, () -> getSuccessor(c, a, kids), "one of two kids");
      Check.equal("More than one successor", message, "the message");
      removeSuccessors(c, a, kids, new int[] {b});
      Check.equal(new int[] {d}, getSuccessors(c, a, kids), "one kid left");
      addSuccessor(c, a, kids, b, RVFIRST, 0);
      Check.equal(new int[] {b, d}, getSuccessors(c, a, kids), "a kid put first");
      setSuccessors(c, a, kids, new int[0]);
      Check.equal(0, getSuccessorNumber(c, a, kids), "no kids again");
      addSuccessors(c, a, kids, null);
      commitTransaction(c, null);

      startVersionAccess(c, null);
      int stream = openSuccessorsStream(c, a, next);
      Check.equal(d, nextObject(c, stream), "the successor in a stream");
      Check.equal(0, nextObject(c, stream), "only one");
      closeStream(c, stream);
      endVersionAccess(c);
    }
  }
}
