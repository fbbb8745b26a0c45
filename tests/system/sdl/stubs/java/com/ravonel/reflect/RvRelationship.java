package com.ravonel.reflect;

import com.ravonel.RvDatabase;

public class RvRelationship extends RvObject {
    public static class Loader { public Loader(String name, int cid) {} }

    protected RvRelationship() { super(null, 0); }
    // A class of the schema may extend it, as it may extend RvObject.
    public RvRelationship(RvDatabase db, int rvOid) { super(db, rvOid); }
    protected RvRelationship(RvClass rvCls) { super(rvCls); }
}
