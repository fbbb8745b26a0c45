package com.ravonel.dba.cmd;

/** A port monitor of this host. */
public final class RvDBAPortmonInfo {
  public final String name;
  public final String transport;
  public final String port;
  public final String state;
  public final String logFile;

  public RvDBAPortmonInfo(String name, String transport, String port, String state, String logFile) {
    this.name = name;
    this.transport = transport;
    this.port = port;
    this.state = state;
    this.logFile = logFile;
  }
}
