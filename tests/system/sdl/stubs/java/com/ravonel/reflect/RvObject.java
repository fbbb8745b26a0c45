// A stand-in for the persistent object class of the Java binding.
package com.ravonel.reflect;

import com.ravonel.RvDatabase;
import com.ravonel.RvObjectIterator;

public class RvObject {
    public RvObject(RvDatabase db, int rvOid) {}
    protected RvObject(RvClass rvCls) {}

    public final RvDatabase getRvDatabase() { return null; }

    protected final float getFloat(RvAttribute a) { return 0; }
    protected final void setFloat(RvAttribute a, float v) {}
    protected final float[] getFloats(RvAttribute a) { return null; }
    protected final void setFloats(RvAttribute a, float[] v) {}
    protected final int getFloatsElements(RvAttribute a, float[] v, int len, long offset) { return 0; }
    protected final void setFloatsElements(RvAttribute a, float[] v, int len, long offset, boolean d) {}
    protected final double getDouble(RvAttribute a) { return 0; }
    protected final void setDouble(RvAttribute a, double v) {}
    protected final int getInteger(RvAttribute a) { return 0; }
    protected final void setInteger(RvAttribute a, int v) {}
    protected final short getShort(RvAttribute a) { return 0; }
    protected final void setShort(RvAttribute a, short v) {}
    protected final char getChar(RvAttribute a) { return 0; }
    protected final void setChar(RvAttribute a, char v) {}
    protected final String getString(RvAttribute a) { return null; }
    protected final void setString(RvAttribute a, String v) {}
    protected final String[] getStrings(RvAttribute a) { return null; }
    protected final void setStrings(RvAttribute a, String[] v) {}
    protected final boolean getBoolean(RvAttribute a) { return false; }
    protected final void setBoolean(RvAttribute a, boolean v) {}
    protected final byte getByte(RvAttribute a) { return 0; }
    protected final void setByte(RvAttribute a, byte v) {}
    protected final long getLong(RvAttribute a) { return 0; }
    protected final void setLong(RvAttribute a, long v) {}
    protected final long getInterval(RvAttribute a) { return 0; }
    protected final void setInterval(RvAttribute a, long v) {}
    protected final java.util.GregorianCalendar getTimestamp(RvAttribute a) { return null; }
    protected final void setTimestamp(RvAttribute a, java.util.GregorianCalendar v) {}
    protected final java.util.GregorianCalendar getDate(RvAttribute a) { return null; }
    protected final void setDate(RvAttribute a, java.util.GregorianCalendar v) {}
    protected final java.math.BigDecimal getNumeric(RvAttribute a) { return null; }
    protected final void setNumeric(RvAttribute a, java.math.BigDecimal v) {}
    protected final String getText(RvAttribute a) { return null; }
    protected final void setText(RvAttribute a, String v) {}
    protected final byte[] getImage(RvAttribute a) { return null; }
    protected final void setImage(RvAttribute a, byte[] v) {}
    protected final int getImageElements(RvAttribute a, byte[] v, int len, long offset) { return 0; }
    protected final void setImageElements(RvAttribute a, byte[] v, int len, long offset, boolean d) {}
    protected final byte[] getAudio(RvAttribute a) { return null; }
    protected final void setAudio(RvAttribute a, byte[] v) {}
    protected final int getAudioElements(RvAttribute a, byte[] v, int len, long offset) { return 0; }
    protected final void setAudioElements(RvAttribute a, byte[] v, int len, long offset, boolean d) {}
    protected final byte[] getVideo(RvAttribute a) { return null; }
    protected final void setVideo(RvAttribute a, byte[] v) {}
    protected final int getVideoElements(RvAttribute a, byte[] v, int len, long offset) { return 0; }
    protected final void setVideoElements(RvAttribute a, byte[] v, int len, long offset, boolean d) {}
    protected final byte[] getBytes(RvAttribute a) { return null; }
    protected final void setBytes(RvAttribute a, byte[] v) {}
    protected final int getBytesElements(RvAttribute a, byte[] v, int len, long offset) { return 0; }
    protected final void setBytesElements(RvAttribute a, byte[] v, int len, long offset, boolean d) {}
    protected final short[] getShorts(RvAttribute a) { return null; }
    protected final void setShorts(RvAttribute a, short[] v) {}
    protected final int getShortsElements(RvAttribute a, short[] v, int len, long offset) { return 0; }
    protected final void setShortsElements(RvAttribute a, short[] v, int len, long offset, boolean d) {}
    protected final int[] getIntegers(RvAttribute a) { return null; }
    protected final void setIntegers(RvAttribute a, int[] v) {}
    protected final int getIntegersElements(RvAttribute a, int[] v, int len, long offset) { return 0; }
    protected final void setIntegersElements(RvAttribute a, int[] v, int len, long offset, boolean d) {}
    protected final double[] getDoubles(RvAttribute a) { return null; }
    protected final void setDoubles(RvAttribute a, double[] v) {}
    protected final int getDoublesElements(RvAttribute a, double[] v, int len, long offset) { return 0; }
    protected final void setDoublesElements(RvAttribute a, double[] v, int len, long offset, boolean d) {}
    protected final boolean[] getBooleans(RvAttribute a) { return null; }
    protected final void setBooleans(RvAttribute a, boolean[] v) {}
    protected final long[] getLongs(RvAttribute a) { return null; }
    protected final void setLongs(RvAttribute a, long[] v) {}
    protected final long[] getIntervals(RvAttribute a) { return null; }
    protected final void setIntervals(RvAttribute a, long[] v) {}
    protected final java.util.GregorianCalendar[] getDates(RvAttribute a) { return null; }
    protected final void setDates(RvAttribute a, java.util.GregorianCalendar[] v) {}
    protected final java.util.GregorianCalendar[] getTimestamps(RvAttribute a) { return null; }
    protected final void setTimestamps(RvAttribute a, java.util.GregorianCalendar[] v) {}
    protected final java.math.BigDecimal[] getNumerics(RvAttribute a) { return null; }
    protected final void setNumerics(RvAttribute a, java.math.BigDecimal[] v) {}
    protected final Object getValue(RvAttribute a) { return null; }
    protected final void setValue(RvAttribute a, Object v) {}

    protected final void removeValue(RvAttribute a) {}
    protected final boolean isNull(RvAttribute a) { return false; }
    protected final boolean isDefaultValue(RvAttribute a) { return false; }
    protected final long getListSize(RvAttribute a) { return 0; }

    protected final RvObject getSuccessor(RvRelationship r) { return null; }
    protected final void setSuccessor(RvRelationship r, RvObject s) {}
    protected final Object[] getSuccessors(RvRelationship r, Class<?> c) { return null; }
    protected final int getSuccessorSize(RvRelationship r) { return 0; }
    protected final <E extends RvObject> RvObjectIterator<E> successorIterator(RvRelationship r, Class<?> c) { return null; }
    protected final void setSuccessors(RvRelationship r, RvObject[] s) {}
    protected final void prependSuccessor(RvRelationship r, RvObject s) {}
    protected final void appendSuccessor(RvRelationship r, RvObject s) {}
    protected final void addSuccessors(RvRelationship r, RvObject[] s) {}
    protected final void removeSuccessors(RvRelationship r, RvObject[] s) {}
    protected final void removeSuccessor(RvRelationship r, RvObject s) {}
    protected final void clearSuccessors(RvRelationship r) {}

    protected final Object executeSQLMethod(String cls, String method, int count, Object[] values, int[] types, int[] encodings) throws java.sql.SQLException { return null; }
    protected final Object executeSQLMethod(String cls, String method, int count, Object[] values, int[] types, int[] encodings, Class<?> c) throws java.sql.SQLException { return null; }
    protected static Object executeStaticSQLMethod(RvDatabase db, String cls, String method, int count, Object[] values, int[] types, int[] encodings) throws java.sql.SQLException { return null; }
    protected static Object executeStaticSQLMethod(RvDatabase db, String cls, String method, int count, Object[] values, int[] types, int[] encodings, Class<?> c) throws java.sql.SQLException { return null; }

    protected static Object calendarToShortList(java.util.GregorianCalendar c) { return null; }
}
