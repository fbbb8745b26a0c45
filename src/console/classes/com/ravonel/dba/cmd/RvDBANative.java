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

  /** The name of a server function as the connection lists show it. */
  public static native String prettyPrintServerCall(String function);

  /** One element: the first port monitor that runs on this host, or the default one, stopped. */
  public static native RvDBAPortmonInfo[] getPortMonitorList();

  public static native String getPortmonRegisteredDatabaseList(String monitor);

  public static native boolean enablePortmon(String monitor);

  public static native boolean disablePortmon(String monitor);

  // -- Configuration files and whole databases on this host, without a server. A database is named
  // by its plain name.

  public static native RvDBAConfigInfo getDefaultDatabaseConfigInfo();

  /** Not valid, and all 0, when the database has no readable configuration file. */
  public static native RvDBAConfigInfo getDatabaseConfigInfo(String database);

  public static native int getConfigIntValue(String database, String key);

  /** -1 when the key has no default. */
  public static native int getConfigDefaultIntValue(String key);

  public static native void setConfigIntValue(String database, String key, int value);

  public static native Integer[] getConfigIntRangeValues(String database, String key);

  public static native void setConfigIntRangeValues(
      String database, String key, int first, int second);

  /** The configured datafiles, numbered from 1; null without a readable configuration file. */
  public static native RvDBASiloInfo[] getConfigDataFileList(String database);

  /** The configured datafile and mirror files that exist. */
  public static native int getConfigDataFilesCount(String database);

  /** The unit is 'G', 'M', 'T', 'P' (pages) or anything else for KB. */
  public static native boolean setConfigDataFile(
      String database, String path, String mirrorPath, int size, byte unit);

  public static native boolean unsetConfigDataFile(String database, String path);

  /** Copies the datafiles, backup journals and configuration file of a database that is stopped. */
  public static native boolean copyDatabaseConfigFile(String database, String newDatabase);

  public static native boolean renameDatabaseConfigFile(String database, String newDatabase);

  /** Deletes the datafiles, journals, logs and configuration file of a database that is stopped. */
  public static native boolean removeDatabaseConfigFile(String database);

  // -- Datafiles, transactions, users, snapshots, connections, replication and maintenance of a
  // running server. Sizes are in KB.

  public static native RvDBASiloInfo[] getDatabaseDataFileList(String database);

  public static native boolean addDatabaseDataFile(
      String database, String path, String mirrorPath, int size, boolean wait);

  public static native boolean removeDatabaseDataFile(String database, String path, boolean wait);

  public static native boolean extendDatabaseDataFile(
      String database, String path, int size, boolean wait);

  public static native RvDBATransactionInfo[] getDatabaseActiveTransactionList(String database);

  public static native boolean enableDatabaseTransactionManager(String database);

  public static native boolean disableDatabaseTransactionManager(String database);

  public static native boolean isDatabaseTransactionManagerEnabled(String database);

  public static native boolean abortDatabaseActiveTransaction(String database, int transaction);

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

  public static native RvDBAConnectionInfo[] getDatabaseConnectionList(String database);

  public static native int getDatabaseConnectionsCount(String database);

  public static native boolean killDatabaseConnections(
      String database, String host, String user, int processId, int connectionId);

  /** Role 1 is not replicated, 2 master, 3 replica. */
  public static native RvDBAReplicationInfo getDatabaseReplicationInfo(String database);

  /** With the retry mode true, the master does not try again after its link to the replica broke. */
  public static native boolean establishDatabaseReplication(
      String database, String host, String replicaDatabase, boolean retryMode);

  public static native boolean disestablishDatabaseReplication(
      String database, String host, String replicaDatabase);

  /** Level 0, 1 or 2. */
  public static native boolean startDatabaseVersionsCollector(
      String database, int level, boolean wait);

  public static native boolean setDatabaseAutoCollect(String database, boolean on);

  public static native boolean setDatabaseVcRunFrequency(String database, int seconds);

  public static native boolean setDatabaseClrSotRunFrequency(String database, int seconds);

  public static native boolean startDatabaseCheckpoint(String database, boolean wait);

  /** Starts a new file of the backup journal, or else of the server log. */
  public static native boolean recycleDatabaseLogFile(String database, boolean backupJournal);

  // -- Backup and restore

  /** Whether an incremental backup can start; the probe is cancelled at once. */
  public static native boolean isFirstDatabaseBackup(String database);

  /** The KB to back up. */
  public static native int startDatabaseBackup(String database, boolean incremental);

  /** Writes the next file on the server's host; the KB still to write, 0 when done. */
  public static native int backupDatabaseSlice(
      String database, String file, int maxSize, boolean report);

  public static native boolean endDatabaseBackup(String database, boolean cancel);

  /** A whole backup into directory/database_N.bkp, in at most the given number of files. */
  public static native boolean runDatabaseBackup(
      String database, boolean incremental, int slices, String directory, boolean quiet);

  /** Reads one file into a pre-restore server. */
  public static native boolean restoreDatabase(String database, String file, boolean shutdown);

  /** The journal through the server; version 0 is the present journal, n the n-th older one. */
  public static native RvDBABackupSliceInfo[] getDatabaseBackupSliceList(
      String database, int version);

  /** The journal read from the log directory; null when it is missing or empty. */
  public static native RvDBABackupSliceInfo[] getBjlBackupSliceList(String database, int version);

  // -- The monitor screens

  /** A connection for the monitor natives, until {@link #closeMonitorConnection}. */
  public static native long openMonitorConnection(String database);

  public static native void closeMonitorConnection(long connection);

  /** Also refreshes the connection and datafile lists; the flag asks for details. */
  public static native RvDBAMonRURInfo monitorOverview(long connection, int flag);

  /** Also refreshes the datafile list. */
  public static native RvDBAMonSMInfo monitorDataFiles(long connection, int flag);

  /** Also refreshes the connection list. */
  public static native RvDBAMonCMInfo monitorConnections(long connection, int flag);

  /** Also refreshes the transaction list. */
  public static native RvDBAMonTMInfo monitorTransactions(long connection, int flag);

  /** The activity since the previous call for the same connection; none after the first. */
  public static native RvDBAMonActivityInfo monitorActivity(long connection, int flag);

  public static native RvDBAMonConnectionInfo[] getMonitorConnectionList();

  public static native RvDBAMonTransactionInfo[] getMonitorTransactionList();

  /** A datafile's mirror follows it; reads and writes are those since the list was last read. */
  public static native RvDBAMonSiloInfo[] getMonitorDataFileList();

  /** Starts or stops the server's activity recording. */
  public static native void monitorSalRecord(long connection, boolean start);

  public static native RvDBAMonSalState monitorSalState(long connection);

  /** At most the maximum of the activity records of the last hours. */
  public static native RvDBAMonSalInfo[] monitorSalInfo(long connection, int hours, int maximum);

  /** The log state that the last {@link #monitorSalInfo} received; null when none. */
  public static native RvDBAMonSalState getMonitorSalInfoState();

  // -- Schema, data and XML tools; the words of the editors; the host and the versions

  public static native String importODLFile(String database, String file);

  public static native String exportODLFile(String database, String file, String nameSpace);

  public static native String importDDLFile(String database, String file);

  public static native String exportDDLFile(String database, String file, String nameSpace);

  public static native String generateCode(String database, String directory, String language,
      String schemaNamespace, String languageNamespace, boolean sqlMethods);

  public static native String importCSVFile(
      String database, String csvFile, String optionsFile, String className);

  public static native String exportCSVFile(
      String database, String csvFile, String optionsFile, String selectStatement);

  public static native String runXRDFile(String database, String xrdFile, String optionsFile);

  public static native String importXMLFile(String database, String logFile, String dataFile,
      String originNamespace, String nameSpace, int tasks, int parseCount,
      int objectsPerTransaction);

  /**
   * Kind 1 exports the database, 2 the objects that the selection's query selects, 3 those of a
   * list "count id id ..." in the selection; another kind exports nothing and gives null.
   */
  public static native String exportXMLFile(String database, String logFile, int kind,
      String nameSpace, String selection, String dataFile, int tasks, int prefetchCount,
      int maxFileMegabytes, boolean mediaInline, boolean bufferedIo);

  public static native String[] getODLReservedKeywords();

  public static native String[] getODLBuiltinNames();

  public static native String[] getSQLReservedKeywords();

  public static native String[] getSQLBuiltinNames();

  public static native String[] getSQLPseudoAttributeNames();

  public static native String[] getSQLPseudoRelationshipNames();

  public static native String[] splitSQLStatements(String script);

  public static native String getSQLHelp(String topic);

  /** With dynamicOnly, the texts are null and the values that do not change are 0. */
  public static native RvDBASystemInfo getAdmSystemInfo(boolean dynamicOnly);

  public static native String getAppVersionInfo();

  public static native int getMajorVersion();

  public static native int getMinorVersion();

  public static native int getReleaseVersion();

  public static native int getPatchVersion();

  /** Raw partitions are prepared with rv_partition: these do nothing and give false. */
  public static native boolean allocateDatabasePartition(String device, String database);

  public static native boolean deallocateDatabasePartition(String device);

  public static native boolean initializeDatabasePartition(String device);

  /** Always null. */
  public static native String[] getDatabasePartitionList();
}
