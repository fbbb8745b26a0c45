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

  // -- Servers of this host and the port monitor

  public static native int startDatabase(String database, boolean wait);

  public static native int initializeDatabase(String database, boolean wait);

  public static native int startPreRestoreDatabase(String database, boolean wait);

  /** Mode 0 is graceful, 1 force, 2 kill. */
  public static native int stopDatabase(String database, int mode, boolean wait);

  public static native int getDatabaseServerState(String database);

  public static native int pingDatabaseServer(String database);

  public static native boolean isDatabasePreRestoreState(String database);

  public static native RvDBADbInfo getDatabaseInfo(String database);

  /** The databases of this host that have a datafile; with check, their servers are asked. */
  public static native RvDBADbInfo[] getDatabaseInfoList(boolean check);

  /** Null when the login may not see it. */
  public static native RvDBAServerInfo getDatabaseServerInfo(String database);

  public static native boolean setDatabaseServerPageCache(String database, int size);

  public static native boolean setDatabaseServerObjectTableCache(String database, int size);

  public static native String getPortmonRegisteredDatabaseList(String monitor);

  public static native boolean enablePortmon(String monitor);

  public static native boolean disablePortmon(String monitor);

  // -- Transactions, users, snapshots and connections of a running server

  public static native boolean enableDatabaseTransactionManager(String database);

  public static native boolean disableDatabaseTransactionManager(String database);

  public static native boolean isDatabaseTransactionManagerEnabled(String database);

  public static native int getDatabaseCurrentLogicaltime(String database);

  /** Null when the database has no access control. */
  public static native RvDBAUserInfo[] getDatabaseUserList(String database);

  /** Privileges: 0 read only, 1 read and write, 2 administrator. */
  public static native boolean addDatabaseUser(
      String database, String user, int privilege, String password);

  public static native boolean dropDatabaseUser(String database, String user);

  public static native boolean setDatabaseUserPasswd(String database, String user, String password);

  public static native boolean grantDatabaseUserPriviledge(
      String database, String user, int privilege);

  public static native int getDatabaseUserInfo(String database, String user, String password);

  public static native int changeDatabaseUserPasswd(
      String database, String user, String oldPassword, String newPassword);

  public static native RvDBASaveTimeInfo[] getDatabaseSnapshotList(String database);

  public static native RvDBASaveTimeInfo createDatabaseSnapshot(String database, String name);

  public static native boolean dropDatabaseSnapshot(String database, String name);

  public static native int getDatabaseConnectionsCount(String database);

  public static native boolean killDatabaseConnections(
      String database, String host, String user, int processId, int connectionId);

  // -- The monitor screens

  /** A connection for the monitor natives, until {@link #closeMonitorConnection}. */
  public static native long openMonitorConnection(String database);

  public static native void closeMonitorConnection(long connection);

  /** The activity since the previous call for the same connection; none after the first. */
  public static native RvDBAMonActivityInfo monitorActivity(long connection, int flag);
}
