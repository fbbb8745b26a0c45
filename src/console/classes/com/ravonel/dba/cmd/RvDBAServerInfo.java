package com.ravonel.dba.cmd;

/** What a running server tells about itself. */
public final class RvDBAServerInfo {
  /** A version in four bytes: major, minor, revision and build. */
  public static final class Version {
    public final byte major, minor, revision, build;

    public Version(byte major, byte minor, byte revision, byte build) {
      this.major = major;
      this.minor = minor;
      this.revision = revision;
      this.build = build;
    }

    @Override
    public String toString() {
      return major + "." + minor + "." + revision + "." + build;
    }
  }

  public final Version datafileVersion;
  public final Version serverVersion;
  public final String startDate;
  public final String uptime;
  public final long logicalTime;
  public final boolean failover;
  public final boolean transactionManagerEnabled;
  public final boolean versionCollectionActive;
  public final boolean accessControl;
  public final long lastBackupTime;
  public final String backupDate;
  public final boolean automaticVersionCollection;
  public final int collectionFrequency;
  public final int clearingFrequency;
  public final int clearingLevel;
  public final int objectTableSize1;
  public final int objectTableSize2;
  public final int objectTableSize3;
  public final long highestCollectedTime;
  public final String versionCollectionDate;
  public final int versionCollectionCount;
  public final int pageSize;
  public final int pageCachePages;
  public final int objectTableCacheSize;
  public final boolean datafileInMemory;
  public final boolean directIo;
  public final boolean fullInitialisation;
  public final int initialSize;
  public final boolean automaticExtension;
  public final int extensionSize;

  public RvDBAServerInfo(Version datafileVersion, Version serverVersion, String startDate, String uptime, long logicalTime, boolean failover, boolean transactionManagerEnabled, boolean versionCollectionActive, boolean accessControl, long lastBackupTime, String backupDate, boolean automaticVersionCollection, int collectionFrequency, int clearingFrequency, int clearingLevel, int objectTableSize1, int objectTableSize2, int objectTableSize3, long highestCollectedTime, String versionCollectionDate, int versionCollectionCount, int pageSize, int pageCachePages, int objectTableCacheSize, boolean datafileInMemory, boolean directIo, boolean fullInitialisation, int initialSize, boolean automaticExtension, int extensionSize) {
    this.datafileVersion = datafileVersion;
    this.serverVersion = serverVersion;
    this.startDate = startDate;
    this.uptime = uptime;
    this.logicalTime = logicalTime;
    this.failover = failover;
    this.transactionManagerEnabled = transactionManagerEnabled;
    this.versionCollectionActive = versionCollectionActive;
    this.accessControl = accessControl;
    this.lastBackupTime = lastBackupTime;
    this.backupDate = backupDate;
    this.automaticVersionCollection = automaticVersionCollection;
    this.collectionFrequency = collectionFrequency;
    this.clearingFrequency = clearingFrequency;
    this.clearingLevel = clearingLevel;
    this.objectTableSize1 = objectTableSize1;
    this.objectTableSize2 = objectTableSize2;
    this.objectTableSize3 = objectTableSize3;
    this.highestCollectedTime = highestCollectedTime;
    this.versionCollectionDate = versionCollectionDate;
    this.versionCollectionCount = versionCollectionCount;
    this.pageSize = pageSize;
    this.pageCachePages = pageCachePages;
    this.objectTableCacheSize = objectTableCacheSize;
    this.datafileInMemory = datafileInMemory;
    this.directIo = directIo;
    this.fullInitialisation = fullInitialisation;
    this.initialSize = initialSize;
    this.automaticExtension = automaticExtension;
    this.extensionSize = extensionSize;
  }
}
