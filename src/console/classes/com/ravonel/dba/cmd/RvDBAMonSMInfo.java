package com.ravonel.dba.cmd;

/** The storage manager of a monitored server. */
public final class RvDBAMonSMInfo {
  public final int state;
  public final long value1;
  public final long value2;
  public final long value3;
  public final boolean flag1;
  public final boolean flag2;
  public final boolean flag3;
  public final String timeStamp;
  public final int value4;

  public RvDBAMonSMInfo(int state, long value1, long value2, long value3, boolean flag1, boolean flag2, boolean flag3, String timeStamp, int value4) {
    this.state = state;
    this.value1 = value1;
    this.value2 = value2;
    this.value3 = value3;
    this.flag1 = flag1;
    this.flag2 = flag2;
    this.flag3 = flag3;
    this.timeStamp = timeStamp;
    this.value4 = value4;
  }
}
