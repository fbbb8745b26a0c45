package com.ravonel.dba.cmd;

/** One slice of a backup as its journal records it. */
public final class RvDBABackupSliceInfo {
  public final String message;
  public final int size;
  public final long fromTime;
  public final long toTime;
  public final String timeStamp;

  public RvDBABackupSliceInfo(String message, int size, long fromTime, long toTime, String timeStamp) {
    this.message = message;
    this.size = size;
    this.fromTime = fromTime;
    this.toTime = toTime;
    this.timeStamp = timeStamp;
  }
}
