package com.ravonel.test;

final class QueryCases {
  private QueryCases() {}

  static void indexesAndEntryPoints(String database) throws Exception {}

  static void rows(String database) throws Exception {}

  static void streams(String database) throws Exception {}

  static void relationships(String database) throws Exception {}
}
