package com.ravonel;

/**
 * A failure of the database or of the binding: the status that the client library gave, and its
 * message.
 */
public class RvException extends Exception {
  private static final long serialVersionUID = 1L;

  private final int status;

  public RvException(int status, String message) {
    super(message);
    this.status = status;
  }

  /** The 32-bit status code; its low bit is clear, as that of every failure. */
  public int getStatus() {
    return status;
  }

  @Override
  public String toString() {
    return String.format("%s: 0x%08X %s", getClass().getName(), status, getMessage());
  }
}
