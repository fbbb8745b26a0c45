package com.ravonel.dba.cmd;

/** A database and the state of its server. */
public final class RvDBADbInfo {
  public final String name;
  public final int state;

  public RvDBADbInfo(String name, int state) {
    this.name = name;
    this.state = state;
  }
}
