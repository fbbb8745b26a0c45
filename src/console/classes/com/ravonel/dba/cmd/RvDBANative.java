package com.ravonel.dba.cmd;

/**
 * The natives of the administration console, in libravonelEMGR. {@link #bind} comes first: it
 * resolves the classes that the natives make. A failure is thrown as an {@link RvDBAException}.
 */
public final class RvDBANative {
  private RvDBANative() {}

  static {
    System.loadLibrary("ravonelEMGR");
  }

  public static native boolean bind();

  /** The login and password with which connections to the qualified name log in from now on. */
  public static native void cacheDatabaseLoginInfo(
      String qualifiedName, String login, String password);

  public static native void clearCachedDatabaseLoginInfo(String qualifiedName);

  public static native String getenvRavonelHomeDir();

  public static native String getenvRavonelCfgDir();

  public static native String getenvRavonelLogDir();

  public static native void setenvRavonelDir(String name, String value);

  public static native void setenvPathDir();
}
