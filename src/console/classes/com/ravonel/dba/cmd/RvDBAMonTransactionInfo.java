package com.ravonel.dba.cmd;

/** A transaction of a monitored server. */
public final class RvDBAMonTransactionInfo {
  public final long id1;
  public final long id2;
  public final long id3;
  public final long id4;
  public final long id5;
  public final int priority;
  public final int waitingTime;
  public final int blockType;
  public final boolean deadlocked;
  public final int blockCount;
  public final String hostName;
  public final String userName;
  public final int processId;
  public final int value140;
  public final int reads;
  public final int writes;
  public final int creates;
  public final int deletes;
  public final long startTime;

  public RvDBAMonTransactionInfo(long id1, long id2, long id3, long id4, long id5, int priority, int waitingTime, int blockType, boolean deadlocked, int blockCount, String hostName, String userName, int processId, int value140, int reads, int writes, int creates, int deletes, long startTime) {
    this.id1 = id1;
    this.id2 = id2;
    this.id3 = id3;
    this.id4 = id4;
    this.id5 = id5;
    this.priority = priority;
    this.waitingTime = waitingTime;
    this.blockType = blockType;
    this.deadlocked = deadlocked;
    this.blockCount = blockCount;
    this.hostName = hostName;
    this.userName = userName;
    this.processId = processId;
    this.value140 = value140;
    this.reads = reads;
    this.writes = writes;
    this.creates = creates;
    this.deletes = deletes;
    this.startTime = startTime;
  }
}
