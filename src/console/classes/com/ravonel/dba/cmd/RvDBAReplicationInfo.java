package com.ravonel.dba.cmd;

/** The replication of a database. */
public final class RvDBAReplicationInfo {
  public final int role;
  public final String database;
  public final String host;
  public final String state;
  public final int pending;
  public final boolean noRetry;
  public final long logicalTime;
  public final boolean transactionManagerEnabled;

  public RvDBAReplicationInfo(int role, String database, String host, String state, int pending, boolean noRetry, long logicalTime, boolean transactionManagerEnabled) {
    this.role = role;
    this.database = database;
    this.host = host;
    this.state = state;
    this.pending = pending;
    this.noRetry = noRetry;
    this.logicalTime = logicalTime;
    this.transactionManagerEnabled = transactionManagerEnabled;
  }
}
