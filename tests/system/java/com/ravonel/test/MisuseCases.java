package com.ravonel.test;

final class MisuseCases {
  private MisuseCases() {}

  static void misuse(String database) throws Exception {}

  static void everyNative(String database) throws Exception {}
}
