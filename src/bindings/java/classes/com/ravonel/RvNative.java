package com.ravonel;

/**
 * The client library of the database, call for call.
 *
 * <p>A context, made by {@link #allocateContext} and released by {@link #freeContext}, is one
 * connection with its transaction and its object cache; one thread uses it at a time. Ids of
 * objects and of schema objects are ints, and values cross as the objects that {@link #getValue}
 * describes. A failed call throws an {@link RvException} with the client library's status and
 * message; a lookup by name that finds nothing returns 0.
 *
 * <p>Values: RV_OID and RV_INTEGER are Integer; RV_TEXT, RV_STRING and RV_NUMERIC are String;
 * RV_CHAR is a Character from U+0000 to U+00FF; RV_BOOLEAN, RV_DOUBLE, RV_FLOAT, RV_BYTE, RV_SHORT
 * and RV_LONG are their wrappers; RV_INTERVAL is a Long of milliseconds; a date or a timestamp is a
 * short[] of year, month, day, hour, minute, second and milliseconds. A list is the array of its
 * elements (a String[] for strings and numerics, seven shorts for each date or timestamp), and the
 * media types and RV_BYTES are byte[].
 */
public final class RvNative {
  static {
    System.loadLibrary("ravonelJAVA");
  }

  private RvNative() {}

  public static final int RV_OID = 1;
  public static final int RV_SELECTION = 2;
  public static final int RV_ANY = 3;
  public static final int RV_NULL = 4;
  public static final int RV_AUDIO = 5;
  public static final int RV_IMAGE = 6;
  public static final int RV_VIDEO = 7;
  public static final int RV_TEXT = 8;
  public static final int RV_CHAR = 9;
  public static final int RV_BOOLEAN = 10;
  public static final int RV_BOOLEAN_LIST = 11;
  public static final int RV_STRING = 14;
  public static final int RV_STRING_LIST = 15;
  public static final int RV_DOUBLE = 18;
  public static final int RV_DOUBLE_LIST = 19;
  public static final int RV_FLOAT = 22;
  public static final int RV_FLOAT_LIST = 23;
  public static final int RV_DATE = 26;
  public static final int RV_DATE_LIST = 27;
  public static final int RV_TIMESTAMP = 30;
  public static final int RV_TIMESTAMP_LIST = 31;
  public static final int RV_INTERVAL = 34;
  public static final int RV_INTERVAL_LIST = 35;
  public static final int RV_BYTE = 38;
  public static final int RV_BYTES = 39;
  public static final int RV_SHORT = 42;
  public static final int RV_SHORT_LIST = 43;
  public static final int RV_INTEGER = 46;
  public static final int RV_INTEGER_LIST = 47;
  public static final int RV_LONG = 50;
  public static final int RV_LONG_LIST = 51;
  public static final int RV_NUMERIC = 54;
  public static final int RV_NUMERIC_LIST = 55;

  /** Character encodings. */
  public static final int RV_ASCII = 1;
  public static final int RV_UTF8 = 5;
  public static final int RV_UTF16 = 9;

  /** Where addSuccessor puts a successor. */
  public static final int RVFIRST = 1;
  public static final int RVAFTER = 2;
  public static final int RVAPPEND = 3;

  /** Lock modes. */
  public static final int RVREAD = 1;
  public static final int RVWRITE = 2;

  /** Directions of an index stream. */
  public static final int RVDIRECT = 1;
  public static final int RVREVERSE = -1;

  /** Connection options. */
  public static final int RV_CONNECT_MODE = 0;
  public static final int RV_LOCK_WAIT_TIME = 1;
  public static final int RV_DATA_ACCESS_MODE = 2;
  public static final int RV_LOCKING_POLICY = 3;
  public static final int RV_SQL_IMPLICIT_TRANSACTIONS = 7;
  public static final int RV_SCHEMA_NAMESPACE = 10;
  public static final int RV_CURRENT_NAMESPACE = 11;

  /** Data access modes. */
  public static final int DATA_MODIFICATION = 0;
  public static final int DATA_READONLY = 1;
  public static final int DATA_DEFINITION = 2;

  /** An offset for the list calls: after the range that was last read or written. */
  public static final int RV_CURRENT_OFFSET = -2;
  /** An offset for writing: after the last element. */
  public static final int RV_END_OFFSET = -1;

  // -- Contexts, connections, transactions, versions, events and errors
  public static native long allocateContext() throws RvException;
  public static native void freeContext(long context) throws RvException;
  public static native void connectDatabase(
      long context, String host, String database, String user, String password) throws RvException;
  public static native void disconnectDatabase(long context) throws RvException;
  public static native int getConnectionId(long context) throws RvException;
  public static native void setConnectionOption(long context, int option, int value)
      throws RvException;
  public static native int getConnectionOption(long context, int option) throws RvException;
  public static native void setStringConnectionOption(long context, int option, String value)
      throws RvException;
  public static native String getStringConnectionOption(long context, int option)
      throws RvException;
  public static native void setOwnPassword(long context, String oldPassword, String newPassword)
      throws RvException;
  public static native int getNumDataBytesReceived(long context) throws RvException;
  public static native int getNumDataBytesSent(long context) throws RvException;
  public static native int getConnectionState(long context) throws RvException;
  public static native int getConfigurationInfo(long context, int index);
  public static native void startTransaction(long context, int priority) throws RvException;
  public static native String commitTransaction(long context, String versionPrefix)
      throws RvException;
  public static native void abortTransaction(long context) throws RvException;
  public static native int getTransactionId(long context) throws RvException;
  public static native boolean isTransactionInProgress(long context) throws RvException;
  public static native void startVersionAccess(long context, String versionName) throws RvException;
  public static native void endVersionAccess(long context) throws RvException;
  public static native boolean isVersionAccessInProgress(long context) throws RvException;
  public static native int getCurrentVersion(long context) throws RvException;
  public static native int versionCompare(long context, int version1, int version2)
      throws RvException;
  public static native int getVersionFromName(long context, String versionName) throws RvException;
  public static native void removeVersion(long context, String versionName) throws RvException;
  public static native int getSchemaVersion(long context) throws RvException;
  public static native int openVersionStream(long context) throws RvException;
  public static native String nextVersion(long context, int stream) throws RvException;
  public static native void eventSubscribe(long context, long events) throws RvException;
  public static native void eventUnsubscribe(long context) throws RvException;
  public static native long eventWait(long context, int timeout) throws RvException;
  public static native void eventNotify(long context, long events) throws RvException;
  public static native String error(long context);
  public static native void pError(long context, String prefix);
  public static native boolean checkErrorP(long context, int status);
  public static native int getInvalidObject(long context);
  public static native int getMajorVersion();
  public static native int getMinorVersion();
  public static native int getReleaseVersion();
  public static native int getPatchVersion();

  // -- Schema lookups and objects
  public static native int getClass(long context, String name) throws RvException;
  public static native int getAttribute(long context, String name) throws RvException;
  public static native int getClassAttribute(long context, int clazz, String name)
      throws RvException;
  public static native int getRelationship(long context, String name) throws RvException;
  public static native int getClassRelationship(long context, int clazz, String name)
      throws RvException;
  public static native int getClassMethod(long context, int clazz, String name) throws RvException;
  public static native int getEntryPointDictionary(long context, String name) throws RvException;
  public static native int getIndex(long context, String name) throws RvException;
  public static native int getNamespace(long context, String name) throws RvException;
  public static native int getObjectClass(long context, int obj) throws RvException;
  public static native String getSchemaObjectFullName(long context, int obj) throws RvException;
  public static native int[] getAllAttributes(long context, int clazz) throws RvException;
  public static native int[] getAllRelationships(long context, int clazz) throws RvException;
  public static native int[] getAllInverseRelationships(long context, int clazz) throws RvException;
  public static native int[] getAllSuperclasses(long context, int clazz) throws RvException;
  public static native int[] getAllSubclasses(long context, int clazz) throws RvException;
  public static native int[] getAllMethods(long context, int clazz) throws RvException;
  public static native int getInstancesNumber(long context, int clazz) throws RvException;
  public static native int getOwnInstancesNumber(long context, int clazz) throws RvException;
  public static native boolean isInstanceOf(long context, int obj, int clazz) throws RvException;
  public static native boolean isPredefinedObject(long context, int obj) throws RvException;
  public static native int objectSize(long context, int obj) throws RvException;
  public static native int createObject(long context, int clazz) throws RvException;
  public static native int[] createObjects(long context, int count, int clazz) throws RvException;
  public static native void removeObject(long context, int obj) throws RvException;
  public static native int preallocateObjects(long context) throws RvException;
  public static native int numPreallocatedObjects(long context) throws RvException;
  public static native void loadObjects(long context, int[] objs) throws RvException;
  public static native void freeObjects(long context, int[] objs) throws RvException;
  public static native void lockObjects(long context, int[] objs, int lock) throws RvException;
  public static native void checkObject(long context, int obj) throws RvException;
  public static native void checkProperty(long context, int property, int obj) throws RvException;
  public static native void checkAttribute(long context, int attribute, int obj) throws RvException;
  public static native void checkRelationship(long context, int relationship, int obj)
      throws RvException;

  // -- Attribute values
  public static native Object getValue(long context, int obj, int attribute, int expectedType)
      throws RvException;
  public static native byte getByteValue(long context, int obj, int attribute, int expectedType)
      throws RvException;
  public static native char getCharValue(long context, int obj, int attribute, int expectedType)
      throws RvException;
  public static native short getShortValue(long context, int obj, int attribute, int expectedType)
      throws RvException;
  public static native int getIntegerValue(long context, int obj, int attribute, int expectedType)
      throws RvException;
  public static native boolean getBooleanValue(
      long context, int obj, int attribute, int expectedType) throws RvException;
  public static native float getFloatValue(long context, int obj, int attribute, int expectedType)
      throws RvException;
  public static native double getDoubleValue(long context, int obj, int attribute, int expectedType)
      throws RvException;
  public static native long getLongValue(long context, int obj, int attribute, int expectedType)
      throws RvException;
  public static native int getType(long context, int obj, int attribute) throws RvException;
  public static native boolean isDefaultValue(long context, int obj, int attribute)
      throws RvException;
  public static native int getCharacterEncoding(long context, int obj, int attribute)
      throws RvException;
  public static native int getDimension(long context, int obj, int attribute, int rankIndex)
      throws RvException;
  public static native int getListElements(long context, int obj, int attribute, int type,
      Object elements, long numElements, int offset) throws RvException;
  public static native void setValue(long context, int obj, int attribute, int type, Object value)
      throws RvException;
  public static native void setBooleanValue(
      long context, int obj, int attribute, int type, boolean value) throws RvException;
  public static native void setByteValue(long context, int obj, int attribute, int type, byte value)
      throws RvException;
  public static native void setCharValue(long context, int obj, int attribute, int type, char value)
      throws RvException;
  public static native void setShortValue(
      long context, int obj, int attribute, int type, short value) throws RvException;
  public static native void setIntegerValue(
      long context, int obj, int attribute, int type, int value) throws RvException;
  public static native void setLongValue(long context, int obj, int attribute, int type, long value)
      throws RvException;
  public static native void setFloatValue(
      long context, int obj, int attribute, int type, float value) throws RvException;
  public static native void setDoubleValue(
      long context, int obj, int attribute, int type, double value) throws RvException;
  public static native void setListElements(long context, int obj, int attribute, int type,
      Object elements, int numElements, int offset, boolean discardAfter) throws RvException;
  public static native void removeValue(long context, int obj, int attribute) throws RvException;

  // -- Relationships, entry points and indexes
  public static native int[] getSuccessors(long context, int obj, int relationship)
      throws RvException;
  public static native int getSuccessorNumber(long context, int obj, int relationship)
      throws RvException;
  public static native int getSuccessor(long context, int obj, int relationship) throws RvException;
  public static native int[] getPredecessors(long context, int obj, int relationship)
      throws RvException;
  public static native int[] getAddedSuccessors(long context, int obj, int relationship)
      throws RvException;
  public static native int[] getRemovedSuccessors(long context, int obj, int relationship)
      throws RvException;
  public static native void addSuccessor(long context, int obj, int relationship, int successor,
      int where, int position) throws RvException;
  public static native void addSuccessors(long context, int obj, int relationship, int[] successors)
      throws RvException;
  public static native void removeSuccessors(
      long context, int obj, int relationship, int[] successors) throws RvException;
  public static native void removeAllSuccessors(long context, int obj, int relationship)
      throws RvException;
  public static native void setSuccessor(long context, int obj, int relationship, int successor)
      throws RvException;
  public static native void setSuccessors(long context, int obj, int relationship, int[] successors)
      throws RvException;
  public static native int[] getObjectsFromEntryPoint(
      long context, String entryPoint, int dictionary, int clazz) throws RvException;
  public static native int getObjectFromEntryPoint(
      long context, String entryPoint, int dictionary, int clazz) throws RvException;
  public static native int getObjectNumberFromEntryPoint(
      long context, String entryPoint, int dictionary, int clazz) throws RvException;
  public static native void lockObjectsFromEntryPoint(
      long context, int lock, String entryPoint, int dictionary, int clazz) throws RvException;
  public static native int openEntryPointStream(long context, String entryPoint, int dictionary,
      int clazz, int nbObjectsPerCall) throws RvException;
  public static native int getIndexEntriesNumber(long context, int index) throws RvException;
  public static native int[] getObjectsFromIndex(
      long context, Object[] keyValues, int index, int clazz) throws RvException;
  public static native int getObjectFromIndex(
      long context, Object[] keyValues, int index, int clazz) throws RvException;
  public static native int getObjectNumberFromIndex(
      long context, Object[] keyValues, int index, int clazz) throws RvException;
  public static native int openIndexObjectsStream(long context, int index, int clazz, int direction,
      Object[] startValues, Object[] endValues, int numObjectsPerBuffer) throws RvException;
  public static native int nextIndexEntry(long context, int stream) throws RvException;

  // -- Streams, SQL method parameters and types
  public static native int openInstancesStream(long context, int clazz, int nbObjectsPerCall)
      throws RvException;
  public static native int openOwnInstancesStream(long context, int clazz, int nbObjectsPerCall)
      throws RvException;
  public static native int openSuccessorsStream(long context, int obj, int relationship)
      throws RvException;
  public static native int openPredecessorsStream(long context, int obj, int relationship)
      throws RvException;
  public static native int openAttributesStream(long context, int obj) throws RvException;
  public static native int openRelationshipsStream(long context, int obj) throws RvException;
  public static native int openInverseRelationshipsStream(long context, int obj) throws RvException;
  public static native int nextObject(long context, int stream) throws RvException;
  public static native int[] nextObjects(long context, int stream, int num) throws RvException;
  public static native int skipObjects(long context, int stream, int num) throws RvException;
  public static native int nextProperty(long context, int stream) throws RvException;
  public static native void closeStream(long context, int stream) throws RvException;
  public static native int getNumberOfParameters(long context, int method) throws RvException;
  public static native int[] getParameterType(long context, int method, int position)
      throws RvException;
  public static native String getParameterName(long context, int method, int position)
      throws RvException;
  public static native int getParameterMode(long context, int method, int position)
      throws RvException;
  public static native String typeToString(int type);
  public static native int stringToType(String name);
}
