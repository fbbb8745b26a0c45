package com.ravonel.dba.cmd;

/** A failure of a native, with its status and the status's message. */
public class RvDBAException extends RuntimeException {
  private final int status;

  public RvDBAException(int status, String message) {
    super(message);
    this.status = status;
  }

  public int getStatus() {
    return status;
  }
}
