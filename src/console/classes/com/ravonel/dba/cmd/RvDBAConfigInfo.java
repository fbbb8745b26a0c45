package com.ravonel.dba.cmd;

/** The configuration of a database as its file gives it. */
public final class RvDBAConfigInfo {
  public final boolean valid;
  public final int value2;
  public final int value3;
  public final boolean value4;
  public final boolean value5;
  public final boolean value6;
  public final boolean value7;
  public final boolean value8;
  public final boolean value9;
  public final boolean value10;
  public final int value11;
  public final int value12;
  public final int value13;
  public final int value14;
  public final int value15;
  public final int value16;
  public final int value17;
  public final boolean value18;
  public final int value19;
  public final int value20;
  public final int value21;
  public final int value22;
  public final int value23;
  public final boolean value24;

  public RvDBAConfigInfo(boolean valid, int value2, int value3, boolean value4, boolean value5, boolean value6, boolean value7, boolean value8, boolean value9, boolean value10, int value11, int value12, int value13, int value14, int value15, int value16, int value17, boolean value18, int value19, int value20, int value21, int value22, int value23, boolean value24) {
    this.valid = valid;
    this.value2 = value2;
    this.value3 = value3;
    this.value4 = value4;
    this.value5 = value5;
    this.value6 = value6;
    this.value7 = value7;
    this.value8 = value8;
    this.value9 = value9;
    this.value10 = value10;
    this.value11 = value11;
    this.value12 = value12;
    this.value13 = value13;
    this.value14 = value14;
    this.value15 = value15;
    this.value16 = value16;
    this.value17 = value17;
    this.value18 = value18;
    this.value19 = value19;
    this.value20 = value20;
    this.value21 = value21;
    this.value22 = value22;
    this.value23 = value23;
    this.value24 = value24;
  }
}
