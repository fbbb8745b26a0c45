package com.ravonel.reflect;

import com.ravonel.RvDatabase;

import com.ravonel.RvObjectIterator;

public class RvClass extends RvObject {
    public static class Loader { public Loader(String name) {} }

    protected RvClass() { super(null, 0); }
    // A class of the schema may extend it, as it may extend RvObject.
    public RvClass(RvDatabase db, int rvOid) { super(db, rvOid); }
    protected RvClass(RvClass rvCls) { super(rvCls); }

    public <E extends RvObject> RvObjectIterator<E> instanceIterator(Class<?> c) { return null; }
    public <E extends RvObject> RvObjectIterator<E> instanceIterator(int n, Class<?> c) { return null; }
    public <E extends RvObject> RvObjectIterator<E> ownInstanceIterator(Class<?> c) { return null; }
    public <E extends RvObject> RvObjectIterator<E> ownInstanceIterator(int n, Class<?> c) { return null; }
    public long getInstanceNumber() { return 0; }
    public long getOwnInstanceNumber() { return 0; }
}
