package com.ravonel.reflect;

import com.ravonel.RvObjectIterator;

public class RvEntryPointDictionary extends RvObject {
    public static class Loader { public Loader(String name) {} }

    protected RvEntryPointDictionary() { super(null, 0); }

    public RvObject lookup(String value, RvClass cls) { return null; }
    public <E extends RvObject> RvObjectIterator<E> iterator(String value, RvClass cls, Class<?> c) { return null; }
    public <E extends RvObject> RvObjectIterator<E> iterator(String value, RvClass filter, int n, Class<?> c) { return null; }
}
