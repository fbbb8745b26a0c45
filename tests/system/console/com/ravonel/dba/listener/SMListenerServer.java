package com.ravonel.dba.listener;

/** Stands in for the listener: shows the class path that it was started with. */
public final class SMListenerServer {
  public static void main(String[] args) {
    System.out.println("listener " + System.getProperty("java.class.path"));
  }
}
