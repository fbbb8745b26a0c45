package com.ravonel.reflect;

import com.ravonel.RvObjectIterator;

public class RvClass extends RvObject {
    public static class Loader { public Loader(String name) {} }

    protected RvClass() { super(null, 0); }

    public <E extends RvObject> RvObjectIterator<E> instanceIterator(Class<?> c) { return null; }
    public <E extends RvObject> RvObjectIterator<E> instanceIterator(int n, Class<?> c) { return null; }
    public <E extends RvObject> RvObjectIterator<E> ownInstanceIterator(Class<?> c) { return null; }
    public <E extends RvObject> RvObjectIterator<E> ownInstanceIterator(int n, Class<?> c) { return null; }
    public long getInstanceNumber() { return 0; }
    public long getOwnInstanceNumber() { return 0; }
}
