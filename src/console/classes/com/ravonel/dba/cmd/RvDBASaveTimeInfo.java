package com.ravonel.dba.cmd;

/** A snapshot: a named logical time. */
public final class RvDBASaveTimeInfo {
  public final String name;
  public final long logicalTime;

  public RvDBASaveTimeInfo(String name, long logicalTime) {
    this.name = name;
    this.logicalTime = logicalTime;
  }
}
