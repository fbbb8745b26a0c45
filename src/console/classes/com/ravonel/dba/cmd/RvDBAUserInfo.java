package com.ravonel.dba.cmd;

/** A user of a database. */
public final class RvDBAUserInfo {
  public final String name;
  public final int privilege;
  public final boolean systemUser;

  public RvDBAUserInfo(String name, int privilege, boolean systemUser) {
    this.name = name;
    this.privilege = privilege;
    this.systemUser = systemUser;
  }
}
