package com.ravonel.test;

import com.ravonel.RvNative;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The Java binding against a real server: "java ... com.ravonel.test.BindingTest CASE DATABASE".
 * A case prints what it shows and ends with status 0, or prints its failure and ends with 1.
 */
public final class BindingTest {
  interface Case {
    void run(String database) throws Exception;
  }

  static final PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);

  public static void main(String[] arguments) throws Exception {
    Map<String, Case> cases = new LinkedHashMap<>();
    cases.put("values", ValueCases::everyType);
    cases.put("scalars", ValueCases::scalars);
    cases.put("lists", ValueCases::listRanges);
    cases.put("objects", ObjectCases::objects);
    cases.put("queries", QueryCases::indexesAndEntryPoints);
    cases.put("rows", QueryCases::rows);
    cases.put("streams", QueryCases::streams);
    cases.put("relationships", QueryCases::relationships);
    cases.put("contexts", ContextCases::contexts);
    cases.put("methods", ContextCases::methods);
    cases.put("misuse", MisuseCases::misuse);
    cases.put("natives", MisuseCases::everyNative);
    Case chosen = arguments.length == 2 ? cases.get(arguments[0]) : null;
    if (chosen == null) {
      System.err.println("usage: BindingTest " + String.join("|", cases.keySet()) + " DATABASE");
      System.exit(2);
    }
    try {
      chosen.run(arguments[1]);
    } catch (Throwable failure) {
      failure.printStackTrace(out);
      System.exit(1);
    }
    out.println("done");
  }

  private BindingTest() {}

  static {
    // Loads the natives before any case runs.
    RvNative.getMajorVersion();
  }
}
