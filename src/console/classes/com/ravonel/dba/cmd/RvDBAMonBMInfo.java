package com.ravonel.dba.cmd;

/** Buffer-manager counts of a monitored server. */
public final class RvDBAMonBMInfo {
  public final long count1;
  public final long count2;
  public final long count3;
  public final long count4;
  public final long count5;
  public final long count6;
  public final long count7;
  public final long count8;
  public final long count9;
  public final long count10;

  public RvDBAMonBMInfo(long count1, long count2, long count3, long count4, long count5, long count6, long count7, long count8, long count9, long count10) {
    this.count1 = count1;
    this.count2 = count2;
    this.count3 = count3;
    this.count4 = count4;
    this.count5 = count5;
    this.count6 = count6;
    this.count7 = count7;
    this.count8 = count8;
    this.count9 = count9;
    this.count10 = count10;
  }
}
