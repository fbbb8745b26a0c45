package com.ravonel.dba.cmd;

/** An active transaction of a server. */
public final class RvDBATransactionInfo {
  public final long transactionId;
  public final String hostName;
  public final String userName;
  public final int processId;
  public final int connectionId;
  public final int priority;
  public final long startTime;
  public final long commitTime;
  public final int reads;
  public final int writes;
  public final int creates;
  public final int deletes;

  public RvDBATransactionInfo(long transactionId, String hostName, String userName, int processId, int connectionId, int priority, long startTime, long commitTime, int reads, int writes, int creates, int deletes) {
    this.transactionId = transactionId;
    this.hostName = hostName;
    this.userName = userName;
    this.processId = processId;
    this.connectionId = connectionId;
    this.priority = priority;
    this.startTime = startTime;
    this.commitTime = commitTime;
    this.reads = reads;
    this.writes = writes;
    this.creates = creates;
    this.deletes = deletes;
  }
}
