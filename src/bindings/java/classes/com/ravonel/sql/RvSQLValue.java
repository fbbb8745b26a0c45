package com.ravonel.sql;

/** One value of a result row, with what the client library tells about it. */
public final class RvSQLValue {
  private final int columnType;
  private final int type;
  private final Object value;
  private final boolean loaded;

  public RvSQLValue(int columnType, int type, Object value, boolean loaded) {
    this.columnType = columnType;
    this.type = type;
    this.value = value;
    this.loaded = loaded;
  }

  /** The type that the query declares for the column. */
  public int getColumnType() {
    return columnType;
  }

  /** The type of this value, RvNative.RV_NULL for a null one. */
  public int getType() {
    return type;
  }

  /** The value as RvNative.getValue gives it, or null. */
  public Object getValue() {
    return value;
  }

  /** False for a value of which only the type is known. */
  public boolean isLoaded() {
    return loaded;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
