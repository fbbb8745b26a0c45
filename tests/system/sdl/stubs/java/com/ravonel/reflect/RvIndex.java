package com.ravonel.reflect;

import com.ravonel.RvDatabase;

import com.ravonel.RvObjectIterator;

public class RvIndex extends RvObject {
    public static final int DIRECT = 0;
    public static final int REVERSE = 1;

    public static class Loader { public Loader(String name) {} }

    protected RvIndex() { super(null, 0); }
    // A class of the schema may extend it, as it may extend RvObject.
    public RvIndex(RvDatabase db, int rvOid) { super(db, rvOid); }
    protected RvIndex(RvClass rvCls) { super(rvCls); }

    public RvObject lookup(Object[] key, RvClass cls) { return null; }
    public Object[] lookupObjects(Object[] key, RvClass cls, Class<?> c) { return null; }
    public <E extends RvObject> RvObjectIterator<E> iterator(Object[] from, Object[] to, RvClass cls, int direction, int n, Class<?> c) { return null; }
}
