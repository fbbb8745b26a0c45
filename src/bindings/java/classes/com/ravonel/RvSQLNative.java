package com.ravonel;

import com.ravonel.sql.RvSQLException;
import com.ravonel.sql.RvSQLValue;

/**
 * SQL statements of a context of {@link RvNative}, and their results.
 *
 * <pre>
 *   int statement = RvSQLNative.allocStmt(context);
 *   RvSQLNative.execDirect(context, statement, "SELECT name FROM Person");
 *   int rows = RvSQLNative.openStream(context, statement);
 *   while (RvSQLNative.next(context, rows)) {
 *     Object name = RvSQLNative.getRowValue(context, rows, 1);
 *   }
 *   RvNative.closeStream(context, rows);
 *   RvSQLNative.freeStmt(context, statement);
 * </pre>
 *
 * Columns count from 1; column 0 is the id of the row's object. execDirect and sqlParse return
 * the status of the statement instead of throwing; every other failure throws an
 * {@link RvSQLException}.
 */
public final class RvSQLNative {
  static {
    System.loadLibrary("ravonelJAVA");
    if (!bind())
      throw new UnsatisfiedLinkError("com.ravonel.sql.RvSQLValue cannot be bound");
  }

  private RvSQLNative() {}

  /** Information items of getStmtInfo. */
  public static final int RVSQL_INFO_SELECTION = 1;
  public static final int RVSQL_INFO_RESULT_CLASS = 2;
  public static final int RVSQL_INFO_NUM_OBJECTS = 5;
  public static final int RVSQL_INFO_NUM_QUALIFIED = 6;
  public static final int RVSQL_INFO_ERROR_COLUMN = 7;
  public static final int RVSQL_INFO_ERROR_LINE = 8;
  public static final int RVSQL_INFO_STACK_TRACE = 9;

  /** The parameter of getParamValue that stands for what a CALL returned. */
  public static final int RVSQL_RESULT = 0;

  /** Finds the result class; the class does this when it loads. */
  public static native boolean bind();

  public static native int allocStmt(long context) throws RvSQLException;
  public static native void freeStmt(long context, int statement) throws RvSQLException;
  public static native int execDirect(long context, int statement, String query)
      throws RvSQLException;
  public static native int sqlParse(long context, int statement, String query)
      throws RvSQLException;
  public static native int getColumnType(long context, int statement, int column)
      throws RvSQLException;
  public static native String getColumnName(long context, int statement, int column)
      throws RvSQLException;
  /** Null when the statement has no such information. */
  public static native String getStmtInfo(long context, int statement, int attribute)
      throws RvSQLException;
  public static native int getStmtType(long context, int statement) throws RvSQLException;
  public static native int numResultCols(long context, int statement) throws RvSQLException;
  public static native int openStream(long context, int statement) throws RvSQLException;
  public static native void setFetchObjectSize(long context, int stream, int size)
      throws RvSQLException;

  public static native int getParamType(long context, int statement, int parameter)
      throws RvSQLException;
  public static native Object getParamValue(long context, int statement, int parameter)
      throws RvSQLException;
  /** Fills `array` from `offset` on; returns the number of elements read. */
  public static native int getParamListElements(long context, int statement, int parameter,
      int type, Object array, int count, int offset) throws RvSQLException;
  public static native int[] getParamDimensions(long context, int statement, int parameter)
      throws RvSQLException;

  /** False after the last row. */
  public static native boolean next(long context, int stream) throws RvSQLException;
  public static native void setCurrent(long context, int stream, int row) throws RvSQLException;
  public static native int getRowType(long context, int stream, int column) throws RvSQLException;
  public static native Object getRowValue(long context, int stream, int column)
      throws RvSQLException;
  public static native RvSQLValue getRowSQLValue(long context, int stream, int column)
      throws RvSQLException;
  public static native boolean getBooleanRowValue(long context, int stream, int column)
      throws RvSQLException;
  public static native byte getByteRowValue(long context, int stream, int column)
      throws RvSQLException;
  public static native char getCharRowValue(long context, int stream, int column)
      throws RvSQLException;
  public static native short getShortRowValue(long context, int stream, int column)
      throws RvSQLException;
  public static native int getIntegerRowValue(long context, int stream, int column)
      throws RvSQLException;
  public static native long getLongRowValue(long context, int stream, int column)
      throws RvSQLException;
  /** A date or timestamp as seven shorts. */
  public static native Object getTimestampRowValue(long context, int stream, int column)
      throws RvSQLException;
  public static native float getFloatRowValue(long context, int stream, int column)
      throws RvSQLException;
  public static native double getDoubleRowValue(long context, int stream, int column)
      throws RvSQLException;
  /** `count` elements of a list or media value from `offset` on, as getRowValue gives a list. */
  public static native Object getRowListElements(
      long context, int stream, int column, int type, int count, int offset) throws RvSQLException;

  public static native int selectionOpenStream(long context, int selection) throws RvSQLException;
  public static native int selectionGetNumObjs(long context, int selection) throws RvSQLException;
}
