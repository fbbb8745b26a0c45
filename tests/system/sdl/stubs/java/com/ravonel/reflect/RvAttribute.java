package com.ravonel.reflect;

public class RvAttribute extends RvObject {
    public static class Loader { public Loader(String name, int cid) {} }

    protected RvAttribute() { super(null, 0); }
}
