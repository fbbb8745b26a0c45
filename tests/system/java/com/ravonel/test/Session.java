package com.ravonel.test;

import com.ravonel.RvException;
import com.ravonel.RvNative;
import com.ravonel.RvSQLNative;

/** A connected context with one statement, for the tests. */
final class Session implements AutoCloseable {
  final long context;
  final int statement;

  Session(String database) throws RvException {
    context = RvNative.allocateContext();
    RvNative.connectDatabase(context, null, database, null, null);
    statement = RvSQLNative.allocStmt(context);
  }

  /** Runs statements that have to succeed. */
  void sql(String... statements) throws RvException {
    for (String text : statements) {
      int status = RvSQLNative.execDirect(context, statement, text);
      Check.that((status & 1) != 0, text + ": " + RvNative.error(context));
    }
  }

  int classId(String name) throws RvException {
    int id = RvNative.getClass(context, name);
    Check.that(id != 0, "no class " + name);
    return id;
  }

  int attribute(int cls, String name) throws RvException {
    int id = RvNative.getClassAttribute(context, cls, name);
    Check.that(id != 0, "no attribute " + name);
    return id;
  }

  /** The only instance of the class. */
  int only(int cls) throws RvException {
    int stream = RvNative.openInstancesStream(context, cls, 0);
    int object = RvNative.nextObject(context, stream);
    Check.equal(0, RvNative.nextObject(context, stream), "a second instance");
    RvNative.closeStream(context, stream);
    return object;
  }

  @Override
  public void close() throws RvException {
    if (RvNative.isTransactionInProgress(context))
      RvNative.abortTransaction(context);
    if (RvNative.isVersionAccessInProgress(context))
      RvNative.endVersionAccess(context);
    RvSQLNative.freeStmt(context, statement);
    RvNative.disconnectDatabase(context);
    RvNative.freeContext(context);
  }
}
