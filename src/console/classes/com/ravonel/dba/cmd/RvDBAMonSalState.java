package com.ravonel.dba.cmd;

/** The state of a server's activity recording. */
public final class RvDBAMonSalState {
  public final short state;
  public final short interval;
  public final short expectedRecords;
  public final short availableRecords;
  public final String startTime;

  public RvDBAMonSalState(short state, short interval, short expectedRecords, short availableRecords, String startTime) {
    this.state = state;
    this.interval = interval;
    this.expectedRecords = expectedRecords;
    this.availableRecords = availableRecords;
    this.startTime = startTime;
  }
}
