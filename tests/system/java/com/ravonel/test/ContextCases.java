package com.ravonel.test;

import static com.ravonel.RvNative.*;

import com.ravonel.RvSQLNative;
import java.util.ArrayList;
import java.util.List;

/** Contexts, connections, transactions, versions, events, and the methods of the schema. */
final class ContextCases {
  private ContextCases() {}

  static void contexts(String database) throws Exception {
    Check.equal(List.of(9, 1, 11, 0),
        List.of(getMajorVersion(), getMinorVersion(), getReleaseVersion(), getPatchVersion()),
        "the library's version");
    long c = allocateContext();
    Check.equal(0, getConnectionState(c), "INITED");
    connectDatabase(c, null, database, null, null);
    Check.equal(1, getConnectionState(c), "CONNECTED");
    Check.that(getConfigurationInfo(c, 0) > 0, "ids in one request");

    // Options of numbers and of texts, each only in its own kind.
    setConnectionOption(c, RV_LOCK_WAIT_TIME, 500);
    Check.equal(500, getConnectionOption(c, RV_LOCK_WAIT_TIME), "a number option");
    setStringConnectionOption(c, RV_CURRENT_NAMESPACE, null);
    Check.equal(null, getStringConnectionOption(c, RV_CURRENT_NAMESPACE), "no namespace");
    Check.raises(Statuses.INVALCONNECTOPTION,
        () -> setConnectionOption(c, RV_SCHEMA_NAMESPACE, 5), "a number for a text option");
    Check.raises(Statuses.INVALCONNECTOPTION,
        () -> getConnectionOption(c, RV_CURRENT_NAMESPACE), "a text option read as a number");
    Check.raises(Statuses.INVALCONNECTOPTION,
        () -> getStringConnectionOption(c, RV_LOCK_WAIT_TIME), "a number option read as a text");
    Check.raises(Statuses.INVALCONNECTOPTION,
        () -> setStringConnectionOption(c, RV_LOCK_WAIT_TIME, "5"), "a text for a number option");

    startTransaction(c, 0);
    Check.equal(2, getConnectionState(c), "TRANSACTION");
    Check.that(isTransactionInProgress(c) && getTransactionId(c) != 0, "a transaction");
    String version = commitTransaction(c, "JV");
    Check.that(version != null && version.matches("JV[0-9A-F]{8}"), "a named version " + version);

    List<String> versions = new ArrayList<>();
    int stream = openVersionStream(c);
    for (String name; (name = nextVersion(c, stream)) != null;) versions.add(name);
    closeStream(c, stream);
    Check.that(versions.contains(version), "the version listed in " + versions);

    startVersionAccess(c, version);
    Check.that(isVersionAccessInProgress(c), "reading the version");
    endVersionAccess(c);

    eventSubscribe(c, 1);
    Check.equal(0L, eventWait(c, 10), "no event within 10 ms");
    eventUnsubscribe(c);

    // A connected context is not freed; the message is the thread's.
    RvExceptionHolder refused =
        new RvExceptionHolder(Check.fails(() -> freeContext(c), "freeing a connected context"));
    Check.that(!refused.message().isEmpty(), "a message");
    disconnectDatabase(c);
    freeContext(c);

    // A context that was freed, or never made, is refused; the virtual machine carries on.
    Check.raises(Statuses.NOCURRENTCONNECTION, () -> getConnectionState(c), "a freed context");
    Check.raises(Statuses.NOCURRENTCONNECTION, () -> startTransaction(0x1234, 0), "a made-up one");
    Check.equal(0, getConfigurationInfo(c, 0), "nothing of a freed context");
  }

  private record RvExceptionHolder(Exception exception) {
    String message() {
      return exception.getMessage();
    }
  }

  static void methods(String database) throws Exception {
    try (Session session = new Session(database)) {
      session.sql("CREATE CLASS Shape (side INTEGER)",
          "CREATE METHOD scaled(factor INTEGER, label STRING) RETURNS INTEGER FOR Shape"
              + " BEGIN RETURN side * factor; END",
          "CREATE METHOD twin(other Shape) RETURNS INTEGER FOR Shape BEGIN RETURN 1; END",
          "COMMIT");
      long c = session.context;
      startVersionAccess(c, null);
      int shape = session.classId("Shape");
      int scaled = getClassMethod(c, shape, "scaled");
      int twin = getClassMethod(c, shape, "twin");
      Check.that(scaled != 0 && twin != 0, "the methods");
      Check.equal(0, getClassMethod(c, shape, "nothing"), "no such method");
      Check.equal(2, getNumberOfParameters(c, scaled), "two parameters");
      Check.equal(RV_INTEGER, getParameterType(c, scaled, 1)[0], "an integer parameter");
      Check.equal("label", getParameterName(c, scaled, 2), "the second's name");
      Check.equal(1, getParameterMode(c, scaled, 1), "an IN parameter");
      int[] object = getParameterType(c, twin, 1);
      Check.equal(7, object.length, "seven words");
      Check.equal(RV_OID, object[0], "an object parameter");
      Check.equal(shape, object[1], "of its class");
      Check.fails(() -> getNumberOfParameters(c, shape), "a class is no method");
      endVersionAccess(c);

      // What a block returns: a list, read whole or into an array. Its integers are LONGs.
      int s = session.statement;
      session.sql("BEGIN RETURN LIST(INTEGER)(4, 5, 6); END");
      Check.equal(new long[] {4, 5, 6}, RvSQLNative.getParamValue(c, s, 0), "a list");
      Check.equal(new int[] {3}, RvSQLNative.getParamDimensions(c, s, 0), "its dimension");
      String message = Check.raises(Statuses.ARRAYTOOSMALL,
          ()
              -> RvSQLNative.getParamListElements(c, s, 0, RV_LONG_LIST, new long[2], 3, 0),
          "two places for three elements");
      Check.equal("array to small", message, "the message");
      long[] elements = new long[3];
      Check.equal(2, RvSQLNative.getParamListElements(c, s, 0, RV_LONG_LIST, elements, 2, 1),
          "two elements read");
      Check.equal(new long[] {5, 6, 0}, elements, "the elements");

      // A selection that a block returns becomes the DefaultSelection.
      session.sql("BEGIN DECLARE a SELECTION(Shape); INSERT INTO Shape (side) VALUES (3)"
          + " RETURNING INTO a; RETURN a; END");
      Check.equal(RV_SELECTION, RvSQLNative.getParamType(c, s, 0), "a selection");
      int selection = (Integer) RvSQLNative.getParamValue(c, s, 0);
      Check.equal(1, RvSQLNative.selectionGetNumObjs(c, selection), "one object in it");
      int stream = RvSQLNative.selectionOpenStream(c, selection);
      Check.that(nextObject(c, stream) != 0, "its object");
      closeStream(c, stream);
      session.sql("SELECT side FROM DefaultSelection");
      int rows = RvSQLNative.openStream(c, s);
      Check.that(RvSQLNative.next(c, rows), "a row of the DefaultSelection");
      Check.equal(3, RvSQLNative.getIntegerRowValue(c, rows, 1), "the side");
      closeStream(c, rows);
      session.sql("ROLLBACK");
    }
    Check.equal("RV_INTEGER", typeToString(46), "the name of 46");
    Check.equal(null, typeToString(80), "no name for 80");
    Check.equal(46, stringToType("RV_INTEGER"), "the code of RV_INTEGER");
    Check.equal(0, stringToType(null), "no name");
    Check.equal(0,
        stringToType("RV_INTEGER"
            + "x".repeat(60)),
        "a long name");
  }
}
