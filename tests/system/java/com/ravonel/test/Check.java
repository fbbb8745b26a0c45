package com.ravonel.test;

import com.ravonel.RvException;
import java.util.Arrays;
import java.util.Objects;

/** The assertions of the binding's tests: a failure ends the program with status 1. */
final class Check {
  private Check() {}

  static void that(boolean condition, String what) {
    if (!condition)
      throw new AssertionError(what);
  }

  static void equal(Object expected, Object actual, String what) {
    if (!Objects.deepEquals(expected, actual)) {
      throw new AssertionError(what + ": expected " + show(expected) + " but got " + show(actual)
          + (actual == null ? "" : " of " + actual.getClass().getSimpleName()));
    }
  }

  static String show(Object value) {
    if (value == null)
      return "null";
    if (value instanceof Object[])
      return Arrays.deepToString((Object[]) value);
    if (value instanceof int[])
      return Arrays.toString((int[]) value);
    if (value instanceof short[])
      return Arrays.toString((short[]) value);
    if (value instanceof long[])
      return Arrays.toString((long[]) value);
    if (value instanceof byte[])
      return Arrays.toString((byte[]) value);
    if (value instanceof boolean[])
      return Arrays.toString((boolean[]) value);
    if (value instanceof double[])
      return Arrays.toString((double[]) value);
    if (value instanceof float[])
      return Arrays.toString((float[]) value);
    return value.toString();
  }

  interface Action {
    void run() throws Exception;
  }

  /** Runs the action, which must throw an RvException of any status; returns it. */
  static RvException fails(Action action, String what) throws Exception {
    try {
      action.run();
    } catch (RvException e) {
      return e;
    }
    throw new AssertionError(what + ": nothing was thrown");
  }

  /** Runs the action, which must throw an RvException with the status; returns its message. */
  static String raises(int status, Action action, String what) throws Exception {
    try {
      action.run();
    } catch (RvException e) {
      if (e.getStatus() != status) {
        throw new AssertionError(
            String.format("%s: expected status 0x%08X but got %s", what, status, e));
      }
      return e.getMessage();
    }
    throw new AssertionError(what + ": nothing was thrown");
  }
}
