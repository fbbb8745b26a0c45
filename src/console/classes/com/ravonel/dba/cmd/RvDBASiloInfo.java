package com.ravonel.dba.cmd;

/**
 * A datafile of a database. Sizes are in KB. The mirror's state is there only when it differs from
 * the datafile's; the version collection level is -1 while no collection runs on the file.
 */
public final class RvDBASiloInfo {
  public final int number;
  public final String path;
  public final String mirrorPath;
  public final long sizeKb;
  public final long usedKb;
  public final long highWaterMarkKb;
  public final String state;
  public final String mirrorState;
  public final boolean busy;
  public final int versionCollectionLevel;
  public final long versionCollectionPosition;
  public final long versionCollectionTotal;
  /** Kept for the console's own use. */
  public String mpath;

  public RvDBASiloInfo(int number, String path, String mirrorPath, long sizeKb, long usedKb,
      long highWaterMarkKb, String state, String mirrorState, boolean busy,
      int versionCollectionLevel, long versionCollectionPosition, long versionCollectionTotal) {
    this.number = number;
    this.path = path;
    this.mirrorPath = mirrorPath;
    this.sizeKb = sizeKb;
    this.usedKb = usedKb;
    this.highWaterMarkKb = highWaterMarkKb;
    this.state = state;
    this.mirrorState = mirrorState;
    this.busy = busy;
    this.versionCollectionLevel = versionCollectionLevel;
    this.versionCollectionPosition = versionCollectionPosition;
    this.versionCollectionTotal = versionCollectionTotal;
  }
}
