package com.ravonel.dba.cmd;

/** The storage manager of a monitored server; sizes are in pages of its online datafiles. */
public final class RvDBAMonSMInfo {
  public final int pageKb;
  public final long used;
  public final long highWater;
  public final long capacity;
  public final boolean mirrored;
  public final boolean autoExtend;
  public final boolean autoCollect;
  public final String lastCollection;
  public final int collectedTime;

  public RvDBAMonSMInfo(int pageKb, long used, long highWater, long capacity, boolean mirrored,
      boolean autoExtend, boolean autoCollect, String lastCollection, int collectedTime) {
    this.pageKb = pageKb;
    this.used = used;
    this.highWater = highWater;
    this.capacity = capacity;
    this.mirrored = mirrored;
    this.autoExtend = autoExtend;
    this.autoCollect = autoCollect;
    this.lastCollection = lastCollection;
    this.collectedTime = collectedTime;
  }
}
