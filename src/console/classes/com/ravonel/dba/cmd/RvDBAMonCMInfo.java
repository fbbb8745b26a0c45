package com.ravonel.dba.cmd;

/** The connections of a monitored server. */
public final class RvDBAMonCMInfo {
  public final int logins;
  public final int logouts;
  public final int open;
  public final boolean accessControl;

  public RvDBAMonCMInfo(int logins, int logouts, int open, boolean accessControl) {
    this.logins = logins;
    this.logouts = logouts;
    this.open = open;
    this.accessControl = accessControl;
  }
}
