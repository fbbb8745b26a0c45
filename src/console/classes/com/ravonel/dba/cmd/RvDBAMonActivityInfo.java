package com.ravonel.dba.cmd;

/** The activity of a monitored server since the previous refresh. */
public final class RvDBAMonActivityInfo {
  public final double nodeCpu;
  public final double processCpu;
  public final int connections;
  public final int calls;
  public final double cacheHitPercent;
  public final double readVolume;
  public final double writeVolume;
  public final boolean versionCollectionActive;

  public RvDBAMonActivityInfo(double nodeCpu, double processCpu, int connections, int calls, double cacheHitPercent, double readVolume, double writeVolume, boolean versionCollectionActive) {
    this.nodeCpu = nodeCpu;
    this.processCpu = processCpu;
    this.connections = connections;
    this.calls = calls;
    this.cacheHitPercent = cacheHitPercent;
    this.readVolume = readVolume;
    this.writeVolume = writeVolume;
    this.versionCollectionActive = versionCollectionActive;
  }
}
