package com.ravonel.dba.cmd;

/** The host that a server runs on. */
public final class RvDBASystemInfo {
  public final String systemId;
  public final int physicalMemory;
  public final int cpuCores;
  public final String architecture;
  public final int swap;
  public final int processes;
  public final int memoryInUse;
  public final int reserved1;
  public final int reserved2;
  public final int cpuUse;

  public RvDBASystemInfo(String systemId, int physicalMemory, int cpuCores, String architecture, int swap, int processes, int memoryInUse, int reserved1, int reserved2, int cpuUse) {
    this.systemId = systemId;
    this.physicalMemory = physicalMemory;
    this.cpuCores = cpuCores;
    this.architecture = architecture;
    this.swap = swap;
    this.processes = processes;
    this.memoryInUse = memoryInUse;
    this.reserved1 = reserved1;
    this.reserved2 = reserved2;
    this.cpuUse = cpuUse;
  }
}
