package com.ravonel.dba.cmd;

/** The connection manager of a monitored server. */
public final class RvDBAMonCMInfo {
  public final int connections;
  public final int maxConnections;
  public final int calls;
  public final boolean valid;

  public RvDBAMonCMInfo(int connections, int maxConnections, int calls, boolean valid) {
    this.connections = connections;
    this.maxConnections = maxConnections;
    this.calls = calls;
    this.valid = valid;
  }
}
