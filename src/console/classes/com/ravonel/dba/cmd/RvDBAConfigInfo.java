package com.ravonel.dba.cmd;

/** The configuration of a database as its file, or the key table's defaults, give it. */
public final class RvDBAConfigInfo {
  public final boolean valid;
  public final int pageSize;
  public final int cacheSize;
  public final boolean security;
  public final boolean memoryTransactions;
  public final boolean autoExtend;
  public final boolean autoCollect;
  public final boolean autoRestart;
  public final boolean datafileInMemory;
  public final boolean datafileDirectIo;
  public final int maxServerLogFiles;
  public final int maxBackupLogFiles;
  public final int firstPort;
  public final int lastPort;
  public final int maxSqlDegreeOfParallelism;
  public final int maxSqlThreadPool;
  public final int datafileExtendSize;
  public final boolean datafileFullInit;
  public final int datafileInitialSize;
  public final int autoCollectFrequency;
  public final int objectTableSize;
  public final int objectTableClearFrequency;
  public final int objectTableClearLevel;
  public final boolean tcpKeepAlive;

  public RvDBAConfigInfo(boolean valid, int pageSize, int cacheSize, boolean security,
      boolean memoryTransactions, boolean autoExtend, boolean autoCollect, boolean autoRestart,
      boolean datafileInMemory, boolean datafileDirectIo, int maxServerLogFiles,
      int maxBackupLogFiles, int firstPort, int lastPort, int maxSqlDegreeOfParallelism,
      int maxSqlThreadPool, int datafileExtendSize, boolean datafileFullInit,
      int datafileInitialSize, int autoCollectFrequency, int objectTableSize,
      int objectTableClearFrequency, int objectTableClearLevel, boolean tcpKeepAlive) {
    this.valid = valid;
    this.pageSize = pageSize;
    this.cacheSize = cacheSize;
    this.security = security;
    this.memoryTransactions = memoryTransactions;
    this.autoExtend = autoExtend;
    this.autoCollect = autoCollect;
    this.autoRestart = autoRestart;
    this.datafileInMemory = datafileInMemory;
    this.datafileDirectIo = datafileDirectIo;
    this.maxServerLogFiles = maxServerLogFiles;
    this.maxBackupLogFiles = maxBackupLogFiles;
    this.firstPort = firstPort;
    this.lastPort = lastPort;
    this.maxSqlDegreeOfParallelism = maxSqlDegreeOfParallelism;
    this.maxSqlThreadPool = maxSqlThreadPool;
    this.datafileExtendSize = datafileExtendSize;
    this.datafileFullInit = datafileFullInit;
    this.datafileInitialSize = datafileInitialSize;
    this.autoCollectFrequency = autoCollectFrequency;
    this.objectTableSize = objectTableSize;
    this.objectTableClearFrequency = objectTableClearFrequency;
    this.objectTableClearLevel = objectTableClearLevel;
    this.tcpKeepAlive = tcpKeepAlive;
  }
}
