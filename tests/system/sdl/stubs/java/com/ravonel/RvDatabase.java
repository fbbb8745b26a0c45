// A stand-in for the Java binding, just enough to compile generated stubs; no binding is shipped.
package com.ravonel;

public class RvDatabase {
    public static final int MAX_PREFETCHING = 64;

    public static int allocCID(Object loader) { return 0; }

    public Object getCachedObject(int cid) { return null; }
}
