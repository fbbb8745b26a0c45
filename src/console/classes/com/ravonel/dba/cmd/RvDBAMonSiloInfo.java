package com.ravonel.dba.cmd;

/** A datafile of a monitored server. */
public final class RvDBAMonSiloInfo {
  public final int number;
  public final String path;
  public final String state;
  public final int writes;
  public final int reads;
  public final long capacity;
  public final long used;
  public final long position;
  public final long highWaterMark;
  public final boolean versionCollectionActive;
  public final int versionCollectionLevel;
  public final long versionCollectionPosition;
  public final long versionCollectionHighWaterMark;

  public RvDBAMonSiloInfo(int number, String path, String state, int writes, int reads, long capacity, long used, long position, long highWaterMark, boolean versionCollectionActive, int versionCollectionLevel, long versionCollectionPosition, long versionCollectionHighWaterMark) {
    this.number = number;
    this.path = path;
    this.state = state;
    this.writes = writes;
    this.reads = reads;
    this.capacity = capacity;
    this.used = used;
    this.position = position;
    this.highWaterMark = highWaterMark;
    this.versionCollectionActive = versionCollectionActive;
    this.versionCollectionLevel = versionCollectionLevel;
    this.versionCollectionPosition = versionCollectionPosition;
    this.versionCollectionHighWaterMark = versionCollectionHighWaterMark;
  }
}
