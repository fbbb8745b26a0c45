package com.ravonel.sql;

import com.ravonel.RvException;

/** A failure of an SQL statement or of reading its results. */
public class RvSQLException extends RvException {
  private static final long serialVersionUID = 1L;

  public RvSQLException(int status, String message) {
    super(status, message);
  }
}
