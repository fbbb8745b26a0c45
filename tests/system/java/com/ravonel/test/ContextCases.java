package com.ravonel.test;

final class ContextCases {
  private ContextCases() {}

  static void contexts(String database) throws Exception {}

  static void methods(String database) throws Exception {}
}
