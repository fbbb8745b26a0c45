package com.ravonel.dba.cmd;

/** A datafile of a database. */
public final class RvDBASiloInfo {
  public final int number;
  public final String path;
  public final String mirrorPath;
  public final long sizeKb;
  public final long usedKb;
  public final long highWaterMarkKb;
  public final String state;
  public String mpath;
  public final boolean versionCollectionActive;
  public final int versionCollectionLevel;
  public final long versionCollectionPosition;
  public final long versionCollectionHighWaterMark;

  public RvDBASiloInfo(int number, String path, String mirrorPath, long sizeKb, long usedKb, long highWaterMarkKb, String state, String mpath, boolean versionCollectionActive, int versionCollectionLevel, long versionCollectionPosition, long versionCollectionHighWaterMark) {
    this.number = number;
    this.path = path;
    this.mirrorPath = mirrorPath;
    this.sizeKb = sizeKb;
    this.usedKb = usedKb;
    this.highWaterMarkKb = highWaterMarkKb;
    this.state = state;
    this.mpath = mpath;
    this.versionCollectionActive = versionCollectionActive;
    this.versionCollectionLevel = versionCollectionLevel;
    this.versionCollectionPosition = versionCollectionPosition;
    this.versionCollectionHighWaterMark = versionCollectionHighWaterMark;
  }
}
