package com.ravonel.dba.cmd;

/** One recorded activity sample of a server. */
public final class RvDBAMonSalInfo {
  public final int nodeCpu;
  public final int processCpu;
  public final long cacheFetches;
  public final long cacheFetchReads;
  public final int connections;
  public final int calls;
  public final int pageSize;
  public final int pagesWritten;
  public final int pagesRead;
  public final boolean versionCollectionActive;

  public RvDBAMonSalInfo(int nodeCpu, int processCpu, long cacheFetches, long cacheFetchReads, int connections, int calls, int pageSize, int pagesWritten, int pagesRead, boolean versionCollectionActive) {
    this.nodeCpu = nodeCpu;
    this.processCpu = processCpu;
    this.cacheFetches = cacheFetches;
    this.cacheFetchReads = cacheFetchReads;
    this.connections = connections;
    this.calls = calls;
    this.pageSize = pageSize;
    this.pagesWritten = pagesWritten;
    this.pagesRead = pagesRead;
    this.versionCollectionActive = versionCollectionActive;
  }
}
