package com.ravonel.reflect;

import com.ravonel.RvDatabase;

import com.ravonel.RvObjectIterator;

public class RvEntryPointDictionary extends RvObject {
    public static class Loader { public Loader(String name) {} }

    protected RvEntryPointDictionary() { super(null, 0); }
    // A class of the schema may extend it, as it may extend RvObject.
    public RvEntryPointDictionary(RvDatabase db, int rvOid) { super(db, rvOid); }
    protected RvEntryPointDictionary(RvClass rvCls) { super(rvCls); }

    public RvObject lookup(String value, RvClass cls) { return null; }
    public <E extends RvObject> RvObjectIterator<E> iterator(String value, RvClass cls, Class<?> c) { return null; }
    public <E extends RvObject> RvObjectIterator<E> iterator(String value, RvClass filter, int n, Class<?> c) { return null; }
}
