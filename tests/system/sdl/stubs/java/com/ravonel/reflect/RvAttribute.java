package com.ravonel.reflect;

import com.ravonel.RvDatabase;

public class RvAttribute extends RvObject {
    public static class Loader { public Loader(String name, int cid) {} }

    protected RvAttribute() { super(null, 0); }
    // A class of the schema may extend it, as it may extend RvObject.
    public RvAttribute(RvDatabase db, int rvOid) { super(db, rvOid); }
    protected RvAttribute(RvClass rvCls) { super(rvCls); }
}
