package com.ravonel.dba.cmd;

/** The transaction manager of a monitored server. */
public final class RvDBAMonTMInfo {
  public final int committed;
  public final int aborted;
  public final int deadlocked;
  public final int active;
  public final int activeVersionAccesses;
  public final int blocked;
  public final int readLocks;
  public final long logicalTime;
  public final boolean disabled;

  public RvDBAMonTMInfo(int committed, int aborted, int deadlocked, int active, int activeVersionAccesses, int blocked, int readLocks, long logicalTime, boolean disabled) {
    this.committed = committed;
    this.aborted = aborted;
    this.deadlocked = deadlocked;
    this.active = active;
    this.activeVersionAccesses = activeVersionAccesses;
    this.blocked = blocked;
    this.readLocks = readLocks;
    this.logicalTime = logicalTime;
    this.disabled = disabled;
  }
}
