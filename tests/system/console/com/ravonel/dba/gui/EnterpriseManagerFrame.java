package com.ravonel.dba.gui;

import com.ravonel.dba.cmd.RvDBAException;
import com.ravonel.dba.cmd.RvDBANative;

/** Stands in for the console's window: binds the natives and tries those of the frame. */
public final class EnterpriseManagerFrame {
  public static void main(String[] args) {
    if (args == null || args.length != 0) throw new IllegalStateException("arguments " + args);
    if (!RvDBANative.bind()) throw new IllegalStateException("bind failed");
    System.out.println("bound");
    System.out.println("home " + RvDBANative.getenvRavonelHomeDir());
    RvDBANative.cacheDatabaseLoginInfo("db1@host1", "admin", "secret");
    RvDBANative.cacheDatabaseLoginInfo("db1@host1", "admin", null);
    RvDBANative.clearCachedDatabaseLoginInfo("db1@host1");
    try {
      RvDBANative.cacheDatabaseLoginInfo("db1", "a-login-name-of-more-than-31-chars", "x");
      throw new IllegalStateException("a long login was taken");
    } catch (RvDBAException e) {
      System.out.println("refused " + Integer.toHexString(e.getStatus()) + " " + e.getMessage());
    }
    if (System.getenv("STANDIN_THROW") != null) throw new IllegalStateException("left pending");
    System.out.println("done");
  }
}
