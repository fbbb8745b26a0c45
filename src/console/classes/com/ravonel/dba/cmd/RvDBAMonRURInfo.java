package com.ravonel.dba.cmd;

/** The object manager of a monitored server. */
public final class RvDBAMonRURInfo {
  public final long singleVersionObjects;
  public final int multiVersionObjects;
  public final int objectCacheAllocatedKb;
  public final int objectCacheInUseKb;
  public final int objectCacheLimitKb;
  public final int pageCacheKb;
  public final int objectTableKb;
  public final int extra1;
  public final int extra2;

  public RvDBAMonRURInfo(long singleVersionObjects, int multiVersionObjects, int objectCacheAllocatedKb, int objectCacheInUseKb, int objectCacheLimitKb, int pageCacheKb, int objectTableKb, int extra1, int extra2) {
    this.singleVersionObjects = singleVersionObjects;
    this.multiVersionObjects = multiVersionObjects;
    this.objectCacheAllocatedKb = objectCacheAllocatedKb;
    this.objectCacheInUseKb = objectCacheInUseKb;
    this.objectCacheLimitKb = objectCacheLimitKb;
    this.pageCacheKb = pageCacheKb;
    this.objectTableKb = objectTableKb;
    this.extra1 = extra1;
    this.extra2 = extra2;
  }
}
