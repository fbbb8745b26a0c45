package com.ravonel.test;

import com.ravonel.dba.cmd.RvDBAException;
import com.ravonel.dba.cmd.RvDBANative;

/** Cases of the console's natives against a real server: ConsoleNatives CASE DATABASE. */
public final class ConsoleNatives {
  static void check(boolean holds, String what) {
    if (!holds) throw new AssertionError(what);
  }

  static void expectEqual(long expected, long actual, String what) {
    check(expected == actual, what + ": expected " + expected + ", got " + actual);
  }

  static int thrownStatus(Runnable call) {
    try {
      call.run();
    } catch (RvDBAException e) {
      System.out.println("thrown " + e.getMessage());
      return e.getStatus();
    }
    throw new AssertionError("nothing thrown");
  }

  static void lifecycle(String db) {
    expectEqual(1, RvDBANative.initializeDatabase(db, true), "initialize");
    expectEqual(1, RvDBANative.getDatabaseServerState(db), "state after initialize");
    expectEqual(1, RvDBANative.pingDatabaseServer(db), "ping");
    for (boolean check : new boolean[] {true, false}) {
      StringBuilder listed = new StringBuilder("list");
      for (var info : RvDBANative.getDatabaseInfoList(check)) {
        listed.append(' ').append(info.name).append(':').append(info.state);
      }
      System.out.println(listed);
    }
    expectEqual(1, RvDBANative.getDatabaseInfo(db).state, "info");
    check(!RvDBANative.isDatabasePreRestoreState(db), "not pre-restore");
    expectEqual(1, RvDBANative.stopDatabase(db, 0, true), "graceful stop");
    expectEqual(2, RvDBANative.getDatabaseServerState(db), "state after stop");
    expectEqual(2, RvDBANative.getDatabaseInfo(db).state, "info after stop");
    expectEqual(1, RvDBANative.stopDatabase(db, 2, true), "kill of a stopped server");
    expectEqual(1, RvDBANative.startDatabase(db, true), "start");
    expectEqual(1, RvDBANative.getDatabaseServerState(db), "state after start");
    expectEqual(1, RvDBANative.stopDatabase(db, 1, true), "forced stop");
    expectEqual(1, RvDBANative.startPreRestoreDatabase(db, true), "pre-restore start");
    check(RvDBANative.isDatabasePreRestoreState(db), "pre-restore");
    expectEqual(3, RvDBANative.getDatabaseInfo(db).state, "info of a pre-restore server");
    expectEqual(1, RvDBANative.stopDatabase(db, 1, true), "stop of the pre-restore server");
  }

  static void refusals(String db) {
    final int badParameter = thrownStatus(() -> RvDBANative.startDatabase("9" + db, false));
    expectEqual(badParameter,
        thrownStatus(() -> RvDBANative.startDatabase(db + "@elsewhere.invalid", false)),
        "another host");
    check(thrownStatus(() -> RvDBANative.startDatabase(null, false)) != badParameter,
        "no name is a missing argument");
    // A stopped server is not running whatever the login.
    RvDBANative.cacheDatabaseLoginInfo(db, "nobody", "wrong");
    expectEqual(2, RvDBANative.getDatabaseServerState(db), "state of a stopped server");
    expectEqual(1, RvDBANative.stopDatabase(db, 1, false), "forced stop of a stopped server");
    RvDBANative.clearCachedDatabaseLoginInfo(db);
    thrownStatus(() -> RvDBANative.enablePortmon("no-such-monitor"));
  }

  static void administer(String db) {
    expectEqual(1, RvDBANative.initializeDatabase(db, true), "initialize");
    var server = RvDBANative.getDatabaseServerInfo(db);
    System.out.println("server version " + server.serverVersion + " page size " + server.pageSize
        + " backup " + server.backupDate + " access control " + server.accessControl);
    check(RvDBANative.addDatabaseUser(db, "bob", 1, "pw"), "add user");
    boolean listed = false;
    for (var user : RvDBANative.getDatabaseUserList(db)) {
      listed |= user.name.equals("bob") && user.privilege == 1 && !user.systemUser;
    }
    check(listed, "bob listed");
    expectEqual(1, RvDBANative.getDatabaseUserInfo(db, "bob", "pw"), "bob's privilege");
    var snapshot = RvDBANative.createDatabaseSnapshot(db, "before");
    check(snapshot.name.equals("before") && snapshot.logicalTime > 0, "snapshot");
    var snapshots = RvDBANative.getDatabaseSnapshotList(db);
    check(snapshots.length == 1 && snapshots[0].logicalTime == snapshot.logicalTime, "snapshots");
    check(RvDBANative.getDatabaseCurrentLogicaltime(db) >= snapshot.logicalTime, "time");
    check(RvDBANative.isDatabaseTransactionManagerEnabled(db), "transactions enabled");
    expectEqual(1, RvDBANative.getDatabaseConnectionsCount(db), "only this connection");
    // Nothing to choose a connection by: nothing is sent.
    thrownStatus(() -> RvDBANative.killDatabaseConnections(db, null, "", 0, 0));
    check(RvDBANative.killDatabaseConnections(db, null, null, 0, 999999), "gone is done");
    System.out.println("snapshot time " + snapshot.logicalTime);
  }

  static void monitor(String db) {
    expectEqual(1, RvDBANative.initializeDatabase(db, true), "initialize");
    long connection = RvDBANative.openMonitorConnection(db);
    var first = RvDBANative.monitorActivity(connection, 0);
    expectEqual(0, first.calls, "calls of the first refresh");
    check(first.readVolume == 0 && first.writeVolume == 0 && first.cacheHitPercent == 0,
        "nothing before the first refresh");
    for (int i = 0; i < 20; ++i) {
      RvDBANative.createDatabaseSnapshot(db, "s" + i);
      RvDBANative.getDatabaseCurrentLogicaltime(db);
    }
    var second = RvDBANative.monitorActivity(connection, 0);
    System.out.println("calls " + second.calls + " connections " + second.connections);
    check(second.calls >= 40, "the workload's calls are counted");
    check(second.connections >= 1, "the monitor's connection is counted");
    RvDBANative.closeMonitorConnection(connection);
    thrownStatus(() -> RvDBANative.monitorActivity(connection, 0));
    thrownStatus(() -> RvDBANative.closeMonitorConnection(12345));
    expectEqual(1, RvDBANative.stopDatabase(db, 1, true), "stop");
  }

  public static void main(String[] args) {
    check(RvDBANative.bind(), "bind");
    switch (args[0]) {
      case "lifecycle" -> lifecycle(args[1]);
      case "refusals" -> refusals(args[1]);
      case "administer" -> administer(args[1]);
      case "monitor" -> monitor(args[1]);
      default -> throw new IllegalArgumentException(args[0]);
    }
    System.out.println("done");
  }
}
