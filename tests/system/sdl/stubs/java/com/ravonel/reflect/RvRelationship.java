package com.ravonel.reflect;

public class RvRelationship extends RvObject {
    public static class Loader { public Loader(String name, int cid) {} }

    protected RvRelationship() { super(null, 0); }
}
