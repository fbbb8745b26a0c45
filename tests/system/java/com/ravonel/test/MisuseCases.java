package com.ravonel.test;

import static com.ravonel.RvNative.*;
import static com.ravonel.test.BindingTest.out;

import com.ravonel.RvException;
import com.ravonel.RvNative;
import com.ravonel.RvSQLNative;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

/** Arguments that are wrong, and every native with arguments that mean nothing. */
final class MisuseCases {
  private MisuseCases() {}

  static void misuse(String database) throws Exception {
    try (Session session = new Session(database)) {
      session.sql("CREATE CLASS Odd (moment DATE, num INTEGER, moments LIST(DATE))", "COMMIT");
      long c = session.context;
      startTransaction(c, 0);
      int cls = session.classId("Odd");
      int o = createObject(c, cls);
      int day = session.attribute(cls, "moment");
      int n = session.attribute(cls, "num");
      int days = session.attribute(cls, "moments");
      Check.equal(0, RvNative.getClass(c, "NoSuchClass"), "a bad class name");
      Check.equal(0, getClassAttribute(c, cls, "no such attribute"), "a bad attribute name");
      Check.equal(0, getIndex(c, "nothing"), "a bad index name");
      Check.fails(() -> RvNative.getClass(c, null), "no class name");
      Check.raises(Statuses.ARRAYTOOSMALL,
          () -> setValue(c, o, day, RV_DATE, new short[3]), "a short[3] for a date");
      Check.raises(Statuses.INCOMPTYPE,
          () -> setValue(c, o, day, RV_DATE, "2024-01-01"), "a String for a date");
      Check.raises(Statuses.INCOMPTYPE,
          () -> setValue(c, o, n, RV_INTEGER, new Object()), "an Object for an integer");
      Check.raises(Statuses.INCOMPTYPE,
          () -> setValue(c, o, days, RV_DATE_LIST, new String[] {"x"}), "a String[] for dates");
      setValue(c, o, days, RV_DATE_LIST, new short[3]);
      Check.equal(new short[0], getValue(c, o, days, 0), "fewer than seven shorts are no date");
      Check.fails(() -> setValue(c, o, n, 3, 1), "RV_ANY");
      Check.fails(() -> getValue(c, o, 999999, 0), "an attribute that does not exist");
      Check.fails(() -> getListElements(c, o, n, RV_INTEGER_LIST, null, 1, 0), "no array");
      Check.fails(() -> getObjectsFromIndex(c, new Object[] {1}, 999999, 0), "no such index");
      Check.raises(Statuses.INCOMPTYPE,
          ()
              -> RvSQLNative.getParamListElements(
                  c, session.statement, 0, RV_INTEGER_LIST, new short[4], 1, 0),
          "a short[] for integers");
      abortTransaction(c);
    }
  }

  // A value of each parameter type that means nothing: 0, null, false.
  private static Object nothing(Class<?> type) {
    if (type == long.class)
      return 0L;
    if (type == int.class)
      return 0;
    if (type == short.class)
      return (short) 0;
    if (type == byte.class)
      return (byte) 0;
    if (type == char.class)
      return (char) 0;
    if (type == boolean.class)
      return false;
    if (type == float.class)
      return 0f;
    if (type == double.class)
      return 0.0;
    return null;
  }

  // Every native links, and with arguments that mean nothing returns or throws an RvException.
  static void everyNative(String database) throws Exception {
    int count = 0;
    for (Class<?> cls : new Class<?>[] {RvNative.class, RvSQLNative.class}) {
      for (Method method : cls.getDeclaredMethods()) {
        if (!Modifier.isNative(method.getModifiers()))
          continue;
        if (method.getName().equals("allocateContext"))
          continue;
        Object[] arguments = new Object[method.getParameterCount()];
        for (int i = 0; i < arguments.length; ++i) {
          arguments[i] = nothing(method.getParameterTypes()[i]);
        }
        try {
          method.invoke(null, arguments);
        } catch (InvocationTargetException e) {
          if (!(e.getCause() instanceof RvException)) {
            throw new AssertionError(method.getName() + " threw " + e.getCause(), e.getCause());
          }
        }
        ++count;
      }
    }
    long context = allocateContext();
    freeContext(context);
    out.println((count + 1) + " natives");
  }
}
