package com.ravonel.dba.cmd;

/** A connection of a monitored server. */
public final class RvDBAMonConnectionInfo {
  public final int connectionId;
  public final String hostName;
  public final String userName;
  public final int processId;
  public final int calls;
  public final String functionName;
  public final long transactionId;
  public final long blockingTransactionId;

  public RvDBAMonConnectionInfo(int connectionId, String hostName, String userName, int processId, int calls, String functionName, long transactionId, long blockingTransactionId) {
    this.connectionId = connectionId;
    this.hostName = hostName;
    this.userName = userName;
    this.processId = processId;
    this.calls = calls;
    this.functionName = functionName;
    this.transactionId = transactionId;
    this.blockingTransactionId = blockingTransactionId;
  }
}
