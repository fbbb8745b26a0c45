package com.ravonel.test;

import com.ravonel.dba.cmd.RvDBAException;
import com.ravonel.dba.cmd.RvDBANative;
import com.ravonel.dba.cmd.RvDBASiloInfo;

/**
 * Cases of the console's natives for configuration files, whole databases, datafiles and the
 * maintenance of a running server: DatabaseNatives CASE ARGUMENTS...
 */
public final class DatabaseNatives {
  // The ADM statuses that these natives make.
  static final int DBNAMETOOLONG = 0x8d28054;
  static final int INVDATABASENAME = 0x8d2805c;
  static final int NODATABASECOPY = 0x8d2806c;
  static final int NODATABASEDEL = 0x8d28074;
  static final int RELATIVEPATH = 0x8d280cc;

  static void check(boolean holds, String what) {
    if (!holds) throw new AssertionError(what);
  }

  static void expectEqual(long expected, long actual, String what) {
    check(expected == actual, what + ": expected " + expected + ", got " + actual);
  }

  static void expectEqual(String expected, String actual, String what) {
    check(expected == null ? actual == null : expected.equals(actual),
        what + ": expected " + expected + ", got " + actual);
  }

  interface Call {
    Object run();
  }

  /** The status thrown by the call, which has to throw. */
  static int thrown(Call call) {
    try {
      call.run();
    } catch (RvDBAException e) {
      System.out.println("thrown " + e.getMessage());
      return e.getStatus();
    }
    throw new AssertionError("nothing thrown");
  }

  static void expectThrown(int status, Call call, String what) {
    expectEqual(status, thrown(call), what);
  }

  static String describe(RvDBASiloInfo file) {
    return "datafile " + file.number + " " + file.path + " mirror " + file.mirrorPath + " size "
        + file.sizeKb + " used " + file.usedKb + " hwm " + file.highWaterMarkKb + " "
        + file.state + " mirror state " + file.mirrorState + " busy " + file.busy + " level "
        + file.versionCollectionLevel;
  }

  /** configfiles HOME: db1 (secured) and mydb1 exist, neither initialized. */
  static void configFiles(String home) {
    var defaults = RvDBANative.getDefaultDatabaseConfigInfo();
    check(defaults.valid && defaults.pageSize == 8 && defaults.cacheSize == 16384
            && defaults.maxServerLogFiles == 7 && defaults.autoCollectFrequency == 43
            && defaults.autoCollect && !defaults.security,
        "defaults");
    expectEqual(0, defaults.firstPort + defaults.lastPort, "default ports");
    var none = RvDBANative.getDatabaseConfigInfo("nosuch");
    check(!none.valid && none.pageSize == 0 && none.maxServerLogFiles == 0, "no file, no values");
    var db1 = RvDBANative.getDatabaseConfigInfo("db1");
    check(db1.valid && db1.security && db1.pageSize == 8, "db1's file");

    expectEqual(0, RvDBANative.getConfigIntValue("db1", "MAXSQLDOP"), "a value as in the file");
    expectEqual(34, RvDBANative.getConfigIntValue("db1", "OBJTABCLRFREQ"), "a default");
    RvDBANative.setConfigIntValue("db1", "MAXSQLDOP", 4);
    expectEqual(4, RvDBANative.getConfigIntValue("db1", "MAXSQLDOP"), "set");
    thrown(() -> { RvDBANative.setConfigIntValue("db1", "PAGESIZ", 61); return null; });
    expectEqual(8, RvDBANative.getConfigIntValue("DB1", "PAGESIZ"), "any letter case; unchanged");
    expectEqual(8, RvDBANative.getConfigDefaultIntValue("PAGESIZ"), "default of a key");
    expectEqual(-1, RvDBANative.getConfigDefaultIntValue("NOSUCHKEY"), "no key, no default");
    thrown(() -> RvDBANative.getConfigIntValue("nosuch", "PAGESIZ"));
    RvDBANative.setConfigIntRangeValues("db1", "PORTS", 7000, 7010);
    Integer[] ports = RvDBANative.getConfigIntRangeValues("db1", "PORTS");
    check(ports.length == 2 && ports[0] == 7000 && ports[1] == 7010, "ports");
    db1 = RvDBANative.getDatabaseConfigInfo("db1");
    check(db1.firstPort == 7000 && db1.lastPort == 7010 && db1.maxSqlDegreeOfParallelism == 4,
        "the info sees what was set");
    RvDBANative.setConfigIntRangeValues("db1", "PORTS", 0, 0);

    RvDBASiloInfo[] files = RvDBANative.getConfigDataFileList("db1");
    expectEqual(1, files.length, "one datafile line");
    System.out.println("configured " + describe(files[0]));
    check(RvDBANative.setConfigDataFile("db1", home + "/second", home + "/mirror", 3, (byte) 'M'),
        "a second line");
    files = RvDBANative.getConfigDataFileList("db1");
    check(files.length == 2 && files[1].number == 2 && files[1].sizeKb == 3072
            && files[1].mirrorPath.equals(home + "/mirror") && files[0].mirrorPath == null,
        "two lines");
    check(RvDBANative.unsetConfigDataFile("db1", home + "/second"), "unset");
    expectEqual(1, RvDBANative.getConfigDataFileList("db1").length, "one line again");
    thrown(() -> RvDBANative.unsetConfigDataFile("db1", home + "/second"));
    check(RvDBANative.getConfigDataFileList("nosuch") == null, "no file, no list");
    expectEqual(0, RvDBANative.getConfigDataFilesCount("db1"), "not initialized: no files");
    expectEqual(NODATABASEDEL, thrown(() -> RvDBANative.getConfigDataFilesCount("nosuch")),
        "a count of nothing is thrown");

    // Names go into paths.
    for (String name : new String[] {"a/../../x", "x\\y", "a..b", "a b", "a\tb", "9db", ""}) {
      expectThrown(INVDATABASENAME, () -> RvDBANative.copyDatabaseConfigFile("db1", name), name);
      expectThrown(INVDATABASENAME, () -> RvDBANative.renameDatabaseConfigFile(name, "db3"), name);
      expectThrown(INVDATABASENAME, () -> RvDBANative.removeDatabaseConfigFile(name), name);
      expectThrown(INVDATABASENAME, () -> RvDBANative.getDatabaseConfigInfo(name), name);
    }
    expectThrown(DBNAMETOOLONG,
        () -> RvDBANative.copyDatabaseConfigFile("db1", "d234567890123456789012345678901x"),
        "32 characters");
    expectThrown(NODATABASECOPY, () -> RvDBANative.copyDatabaseConfigFile("db1", "MYDB1"),
        "onto a database that exists");
    expectThrown(NODATABASECOPY, () -> RvDBANative.copyDatabaseConfigFile("nosuch", "db3"),
        "of nothing");
    expectThrown(NODATABASEDEL, () -> RvDBANative.removeDatabaseConfigFile("nosuch"),
        "removal of nothing");
    // A copy whose datafile is not there yet is a copy of its configuration.
    check(RvDBANative.copyDatabaseConfigFile("db1", "db3"), "copy");
    check(RvDBANative.getDatabaseConfigInfo("db3").security, "the copy's settings");
    check(RvDBANative.copyDatabaseConfigFile("named", "copied"), "a path with NAME in it");
    expectThrown(NODATABASEDEL, () -> RvDBANative.removeDatabaseConfigFile("broken"),
        "a datafile that cannot be deleted");
  }

  /** rename: db1 runs and has rows; mydb1 runs beside it. */
  static void rename() {
    expectThrown(NODATABASECOPY, () -> RvDBANative.renameDatabaseConfigFile("db1", "db2"),
        "rename of a running database");
    expectThrown(NODATABASECOPY, () -> RvDBANative.copyDatabaseConfigFile("db1", "db2"),
        "copy of a running database");
    expectThrown(NODATABASEDEL, () -> RvDBANative.removeDatabaseConfigFile("db1"),
        "removal of a running database");
    expectEqual(1, RvDBANative.stopDatabase("db1", 0, true), "stop");
    expectEqual(1, RvDBANative.getConfigDataFilesCount("db1"), "the datafile");
    check(RvDBANative.renameDatabaseConfigFile("db1", "db2"), "rename");
    check(!RvDBANative.getDatabaseConfigInfo("db1").valid, "the old name is gone");
    expectEqual(1, RvDBANative.getConfigDataFilesCount("db2"), "the new name's datafile");
    expectEqual(1, RvDBANative.startDatabase("db2", true), "the new name starts");
  }

  /** remove DATABASE: the database is stopped. */
  static void remove(String database) {
    check(RvDBANative.removeDatabaseConfigFile(database), "removal");
    check(!RvDBANative.getDatabaseConfigInfo(database).valid, "removed");
  }

  /** maintenance DATABASE HOME TID PID: a client of pid PID holds transaction TID open. */
  static void maintenance(String db, String home, long tid, int pid) {
    RvDBASiloInfo[] files = RvDBANative.getDatabaseDataFileList(db);
    expectEqual(1, files.length, "one datafile");
    System.out.println(describe(files[0]));
    check(!files[0].busy && files[0].versionCollectionLevel == -1 && files[0].mirrorPath == null
            && files[0].mirrorState == null && files[0].state.equals("online"),
        "an online datafile is not busy");
    String second = home + "/second";
    check(RvDBANative.addDatabaseDataFile(db, second, home + "/mirror", 30720, true), "add");
    check(RvDBANative.extendDatabaseDataFile(db, second, 40960, true), "extend");
    files = RvDBANative.getDatabaseDataFileList(db);
    expectEqual(2, files.length, "two datafiles");
    System.out.println(describe(files[1]));
    check(files[1].mirrorPath.equals(home + "/mirror") && files[1].mirrorState == null
            && files[1].sizeKb == 40960,
        "a mirror in the datafile's state");
    thrown(() -> RvDBANative.addDatabaseDataFile(db, second, null, 30720, false));
    check(RvDBANative.removeDatabaseDataFile(db, second, true), "remove");
    expectEqual(1, RvDBANative.getDatabaseDataFileList(db).length, "one datafile again");

    boolean seen = false;
    for (var t : RvDBANative.getDatabaseActiveTransactionList(db)) {
      if (t.transactionId != tid) continue;
      seen = true;
      System.out.println("transaction " + t.transactionId + " connection " + t.connectionId
          + " host " + t.hostName + " user " + t.userName + " pid " + t.processId + " priority "
          + t.priority + " start " + t.startTime);
      expectEqual(pid, t.processId, "the client's process");
      check(t.writes + t.creates > 0, "its work is counted");
    }
    check(seen, "the open transaction is listed");
    boolean connected = false;
    for (var c : RvDBANative.getDatabaseConnectionList(db)) {
      if (c.transactionId != tid) continue;
      connected = true;
      System.out.println("connection " + c.connectionId + " pid " + c.processId + " calls "
          + c.calls + " function " + RvDBANative.prettyPrintServerCall(c.functionName));
      expectEqual(pid, c.processId, "the client's connection");
    }
    check(connected, "the client's connection is listed");
    expectEqual(RvDBANative.getDatabaseConnectionList(db).length,
        RvDBANative.getDatabaseConnectionsCount(db), "counted as listed");
    check(RvDBANative.abortDatabaseActiveTransaction(db, (int) tid), "abort");
    for (var t : RvDBANative.getDatabaseActiveTransactionList(db)) {
      check(t.transactionId != tid, "aborted");
    }
    thrown(() -> RvDBANative.abortDatabaseActiveTransaction(db, (int) tid));

    var replication = RvDBANative.getDatabaseReplicationInfo(db);
    check(replication.role == 1 && replication.database.isEmpty() && replication.host.isEmpty()
            && replication.state.isEmpty() && replication.pending == 0 && !replication.noRetry
            && replication.transactionManagerEnabled,
        "not replicated");
    check(replication.logicalTime > 0
            && replication.logicalTime <= RvDBANative.getDatabaseCurrentLogicaltime(db),
        "the current time");

    check(RvDBANative.startDatabaseVersionsCollector(db, 1, true), "collect");
    check(RvDBANative.setDatabaseAutoCollect(db, false), "automatic collection off");
    check(RvDBANative.setDatabaseVcRunFrequency(db, 60), "collection frequency");
    check(RvDBANative.setDatabaseClrSotRunFrequency(db, 50), "clearing frequency");
    var server = RvDBANative.getDatabaseServerInfo(db);
    check(!server.automaticVersionCollection && server.collectionFrequency == 60
            && server.clearingFrequency == 50,
        "the server's settings");
    check(RvDBANative.startDatabaseCheckpoint(db, true), "checkpoint");
    check(RvDBANative.recycleDatabaseLogFile(db, false), "a new server log");
    expectEqual(1, RvDBANative.stopDatabase(db, 1, true), "stop");

    // A stopped server is not there to ask.
    final int notRunning = thrown(() -> RvDBANative.getDatabaseDataFileList(db));
    for (Call call : new Call[] {() -> RvDBANative.getDatabaseActiveTransactionList(db),
             () -> RvDBANative.getDatabaseConnectionList(db),
             () -> RvDBANative.getDatabaseReplicationInfo(db),
             () -> RvDBANative.startDatabaseCheckpoint(db, false),
             () -> RvDBANative.addDatabaseDataFile(db, second, null, 30720, false)}) {
      expectEqual(notRunning, thrown(call), "not running");
    }
  }

  /**
   * relative DATABASE: run in a directory of its own. The paths given relative to it are the
   * caller's for the server on this host, and refused for a server on another one.
   */
  static void relative(String db) {
    String remote = db + "@192.0.2.1";
    for (Call call : new Call[] {
             () -> RvDBANative.addDatabaseDataFile(remote, "second", null, 30720, true),
             () -> RvDBANative.addDatabaseDataFile(remote, "/abs/second", "mirror", 30720, true),
             () -> RvDBANative.extendDatabaseDataFile(remote, "second", 40960, true),
             () -> RvDBANative.removeDatabaseDataFile(remote, "second", true),
             () -> RvDBANative.backupDatabaseSlice(remote, "slice.bkp", 102400, false),
             () -> RvDBANative.runDatabaseBackup(remote, false, 1, ".", true),
             () -> RvDBANative.restoreDatabase(remote, "slice.bkp", false)}) {
      expectThrown(RELATIVEPATH, call, "a relative path for another host");
    }
    check(RvDBANative.addDatabaseDataFile(db, "second", "second_mirror", 30720, true), "add");
    check(RvDBANative.extendDatabaseDataFile(db, "second", 40960, true), "extend");
    RvDBASiloInfo[] files = RvDBANative.getDatabaseDataFileList(db);
    expectEqual(2, files.length, "two datafiles");
    System.out.println(describe(files[1]));
    check(RvDBANative.removeDatabaseDataFile(db, "second", true), "remove");
    check(RvDBANative.startDatabaseBackup(db, false) > 0, "start a backup");
    expectEqual(0, RvDBANative.backupDatabaseSlice(db, "slice.bkp", 102400, false), "one slice");
    check(RvDBANative.endDatabaseBackup(db, false), "end the backup");
    check(RvDBANative.runDatabaseBackup(db, false, 1, "sliced", true), "a backup in a directory");
  }

  /** replicate MASTER REPLICA: both run and have the meta-schema. */
  static void replicate(String master, String replica) {
    check(RvDBANative.establishDatabaseReplication(master, null, replica, true), "establish");
    var info = RvDBANative.getDatabaseReplicationInfo(master);
    for (int i = 0; i < 300 && !info.state.equals("CONNECTED"); ++i) {
      try {
        Thread.sleep(100);
      } catch (InterruptedException e) {
        throw new AssertionError(e);
      }
      info = RvDBANative.getDatabaseReplicationInfo(master);
    }
    System.out.println("master role " + info.role + " partner " + info.database + " at "
        + info.host + " " + info.state + " no retry " + info.noRetry + " pending " + info.pending);
    var other = RvDBANative.getDatabaseReplicationInfo(replica);
    System.out.println("replica role " + other.role + " partner " + other.database + " at "
        + other.host + " " + other.state + " tm " + other.transactionManagerEnabled);
  }

  /** unreplicate MASTER */
  static void unreplicate(String master) {
    check(RvDBANative.disestablishDatabaseReplication(master, null, null), "disestablish");
    expectEqual(1, RvDBANative.getDatabaseReplicationInfo(master).role, "not replicated again");
  }

  /** portmon PORT NAME: the port monitor of this installation runs, or NAME is "stopped". */
  static void portmon(String port, String state) {
    var list = RvDBANative.getPortMonitorList();
    expectEqual(1, list.length, "one monitor");
    System.out.println("monitor " + list[0].name + " " + list[0].transport + " " + list[0].port
        + " " + list[0].state + " log " + list[0].logFile);
    expectEqual(port, list[0].port, "its port");
    expectEqual(state, list[0].state, "its state");
    System.out.println("registered " + RvDBANative.getPortmonRegisteredDatabaseList(null));
    expectEqual("tran_start", RvDBANative.prettyPrintServerCall("rvs_tran_start"), "a call name");
  }

  public static void main(String[] args) {
    check(RvDBANative.bind(), "bind");
    switch (args[0]) {
      case "configfiles" -> configFiles(args[1]);
      case "rename" -> rename();
      case "remove" -> remove(args[1]);
      case "maintenance" -> maintenance(
          args[1], args[2], Long.parseLong(args[3]), Integer.parseInt(args[4]));
      case "replicate" -> replicate(args[1], args[2]);
      case "unreplicate" -> unreplicate(args[1]);
      case "portmon" -> portmon(args[1], args[2]);
      case "relative" -> relative(args[1]);
      default -> throw new IllegalArgumentException(args[0]);
    }
    System.out.println("done");
  }
}
