package com.ravonel.test;

/** The statuses of the client library that the tests expect. */
final class Statuses {
  private Statuses() {}

  static final int ARRAYTOOSMALL = 0x864802A;
  static final int ERROR = 0x86480A2;
  static final int INCOMPTYPE = 0x86480E2;
  static final int INVALSTRINGSIZE = 0x86483C2;
  static final int NOVALUE = 0x8648562;
  static final int NULLPOINTER = 0x8648572;
  static final int TOO_MANY_VALUES = 0x864893A;
  static final int NOCURRENTCONNECTION = 0x8648712;
  static final int INVALNUMFORMAT = 0x86484DA;
  static final int INVALTIMEINTERVAL = 0x864862A;
  static final int SUCCESS = 0x8648009;
  static final int NUMERICOVERFLOW = 0x86487CA;
  static final int INVALCONNECTOPTION = 0x864828A;
  static final int EXCEEDSLIMIT = 0x8648122;
}
