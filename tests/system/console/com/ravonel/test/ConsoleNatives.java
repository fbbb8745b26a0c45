package com.ravonel.test;

import com.ravonel.dba.cmd.RvDBABackupSliceInfo;
import com.ravonel.dba.cmd.RvDBAException;
import com.ravonel.dba.cmd.RvDBANative;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * Cases of the console's natives against a real server: ConsoleNatives CASE DATABASE [DIRECTORY],
 * the directory holding the case's files.
 */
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
    // A port in the name reaches the monitor at that port, for that connection only.
    check(RvDBANative.getDatabaseServerState(db + "@localhost:1") != 1, "no monitor at port 1");
    expectEqual(1, RvDBANative.getDatabaseServerState(db), "the installation's monitor again");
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
    // The service refuses a name that it cannot start a server for.
    thrownStatus(() -> RvDBANative.startDatabase("a b", false));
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

    var server = RvDBANative.monitorOverview(connection, 1);
    check(server.pageCacheKb > 0, "page cache");
    boolean self = false;
    for (var c : RvDBANative.getMonitorConnectionList()) self |= c.calls > 0;
    check(self, "the monitor's own connection is listed");
    var storage = RvDBANative.monitorDataFiles(connection, 0);
    expectEqual(8, storage.pageKb, "page size");
    check(storage.mirrored, "mirrored");
    // The mirror follows its datafile; changes count from the first reading of the list.
    var files = RvDBANative.getMonitorDataFileList();
    expectEqual(2, files.length, "a datafile and its mirror");
    check(files[0].number == 1 && files[1].number == 1 && !files[0].path.equals(files[1].path),
        "the mirror's own path");
    check(files[0].writes == 0 && files[1].writes == 0, "no change before the first reading");
    System.out.println("datafile " + files[0].state + " mirror " + files[1].state);
    // The changes since the last reading of the list.
    RvDBANative.createDatabaseSnapshot(db, "written");
    RvDBANative.monitorDataFiles(connection, 0);
    files = RvDBANative.getMonitorDataFileList();
    check(files[0].writes > 0 && files[1].writes > 0, "the snapshot's commit writes both");
    var connections = RvDBANative.monitorConnections(connection, 0);
    check(connections.open >= 1, "open connections");
    var transactions = RvDBANative.monitorTransactions(connection, 0);
    check(!transactions.disabled && transactions.logicalTime > 0, "transaction manager");
    expectEqual(0, RvDBANative.getMonitorTransactionList().length, "no transaction runs");

    // Nothing has been recorded yet.
    var before = RvDBANative.monitorSalState(connection);
    check(before.state == 2 && before.startTime == null, "no recording");
    thrownStatus(() -> RvDBANative.monitorSalInfo(connection, 1, 6000));
    check(RvDBANative.getMonitorSalInfoState() == null, "no activity log read");
    RvDBANative.monitorSalRecord(connection, true);
    expectEqual(3, RvDBANative.monitorSalState(connection).state, "recording");
    RvDBANative.monitorSalRecord(connection, false);
    expectEqual(2, RvDBANative.monitorSalState(connection).state, "not recording");
    RvDBANative.closeMonitorConnection(connection);
    thrownStatus(() -> RvDBANative.monitorActivity(connection, 0));
    thrownStatus(() -> RvDBANative.closeMonitorConnection(12345));
    expectEqual(1, RvDBANative.stopDatabase(db, 1, true), "stop");
  }

  static String sliceLine(RvDBABackupSliceInfo slice) {
    return slice.timeStamp + " " + slice.fromTime + " " + slice.toTime + " " + slice.size + " "
        + slice.message;
  }

  static String[] sliceLines(RvDBABackupSliceInfo[] slices) {
    return Arrays.stream(slices).map(ConsoleNatives::sliceLine).toArray(String[]::new);
  }

  static int fileCount(File directory) {
    return directory.list().length;
  }

  static void backup(String db, String directory) throws IOException {
    expectEqual(1, RvDBANative.initializeDatabase(db, true), "initialize");
    var server = RvDBANative.getDatabaseServerInfo(db);
    check(server.accessControl, "access control");
    check(RvDBANative.addDatabaseUser(db, "bob", 1, "pw"), "add user");
    var snapshot = RvDBANative.createDatabaseSnapshot(db, "before");
    System.out.println(RvDBANative.importODLFile(db, directory + "/people.odl"));
    System.out.println(RvDBANative.importCSVFile(db, directory + "/Person.csv", null, null));

    // A probe while another backup runs leaves that backup alone.
    check(RvDBANative.startDatabaseBackup(db, false) > 0, "a backup to write");
    check(!RvDBANative.isFirstDatabaseBackup(db), "no increment while a backup runs");
    RvDBANative.endDatabaseBackup(db, true);

    // A run that cannot write its files gives up the backup: another can start.
    File slices = new File(directory, "slices");
    thrownStatus(
        () -> RvDBANative.runDatabaseBackup(db, false, 3, directory + "/people.odl", false));
    check(slices.mkdir(), "slice directory");
    check(RvDBANative.startDatabaseBackup(db, false) > 0, "a backup after the failed run");
    RvDBANative.endDatabaseBackup(db, true);

    // The first slice number is taken: the next free ones are used.
    check(new File(slices, db + "_1.bkp").createNewFile(), "a file in the way");
    check(RvDBANative.runDatabaseBackup(db, false, 3, slices.getPath(), false), "backup");
    for (int n = 2; n <= 4; ++n) check(new File(slices, db + "_" + n + ".bkp").length() > 0, "file");
    expectEqual(4, fileCount(slices), "three slices");
    // Nothing changed since: the increment writes nothing.
    check(RvDBANative.runDatabaseBackup(db, true, 3, slices.getPath(), false), "increment");
    expectEqual(4, fileCount(slices), "nothing to add");

    var listed = sliceLines(RvDBANative.getDatabaseBackupSliceList(db, 0));
    var read = sliceLines(RvDBANative.getBjlBackupSliceList(db, 0));
    check(Arrays.equals(listed, read), "the server and the file give one journal");
    var shouted = sliceLines(RvDBANative.getBjlBackupSliceList(db.toUpperCase(), 0));
    check(Arrays.equals(listed, shouted), "the name in other letters reads the same journal");
    for (String line : listed) System.out.println("slice " + line);

    expectEqual(1, RvDBANative.stopDatabase(db, 1, true), "stop");
    expectEqual(1, RvDBANative.startPreRestoreDatabase(db, true), "pre-restore");
    for (int n = 2; n <= 4; ++n) {
      check(RvDBANative.restoreDatabase(db, slices + "/" + db + "_" + n + ".bkp", n == 4),
          "restore");
    }
    expectEqual(1, RvDBANative.startDatabase(db, true), "start of the restored database");
    expectEqual(1, RvDBANative.getDatabaseUserInfo(db, "bob", "pw"), "bob is back");
    var snapshots = RvDBANative.getDatabaseSnapshotList(db);
    check(snapshots.length == 1 && snapshots[0].logicalTime == snapshot.logicalTime, "snapshot");
    System.out.println("snapshot time " + snapshot.logicalTime);
  }

  static void journal(String db) {
    for (String line : sliceLines(RvDBANative.getBjlBackupSliceList(db, 2))) {
      System.out.println("journal " + line);
    }
    check(RvDBANative.getBjlBackupSliceList(db, 0) == null, "no journal");
    check(RvDBANative.getBjlBackupSliceList(db, 4) == null, "an empty journal");
    thrownStatus(() -> RvDBANative.getBjlBackupSliceList(db, 3));
    thrownStatus(() -> RvDBANative.getBjlBackupSliceList("a/../" + db, 2));
  }

  static void tools(String db, String directory) throws IOException {
    final String copy = db + "copy";
    for (String name : new String[] {db, copy}) {
      expectEqual(1, RvDBANative.initializeDatabase(name, true), "initialize " + name);
    }
    // A port in the name holds for that call only: no monitor listens there.
    System.out.println("elsewhere: "
        + RvDBANative.importODLFile(db + "@localhost:1", directory + "/people.odl"));
    System.out.println(RvDBANative.importODLFile(db, directory + "/people.odl"));
    System.out.println(RvDBANative.importCSVFile(db, directory + "/Person.csv", null, null));
    System.out.println(RvDBANative.exportODLFile(db, directory + "/out.odl", null));
    System.out.println(RvDBANative.importODLFile(copy, directory + "/out.odl"));
    System.out.println(RvDBANative.exportXMLFile(db, null, 1, null, null,
        directory + "/all.xml", 1, 0, 0, false, true));
    System.out.println(RvDBANative.importXMLFile(copy, null, directory + "/all.xml", null, null,
        1, 0, 0));
    final String select = "SELECT name, age FROM Person ORDER BY name";
    System.out.println(RvDBANative.exportCSVFile(db, directory + "/a.csv", null, select));
    System.out.println(RvDBANative.exportCSVFile(copy, directory + "/b.csv", null, select));
    check(RvDBANative.exportXMLFile(db, null, 4, null, "0", directory + "/none.xml", 1, 0, 0,
              false, true) == null, "no such kind");
    // A list that holds fewer ids than its count says exports those that it holds.
    String all = Files.readString(Path.of(directory, "all.xml"));
    // The first object of the export is the first row of the file.
    int at = all.indexOf("<Person oid=\"") + 13;
    int first = Integer.parseInt(all.substring(at, all.indexOf('"', at)));
    for (String list : new String[] {"3 0x" + Integer.toHexString(first), "0"}) {
      System.out.println(RvDBANative.exportXMLFile(db, null, 3, null, list,
          directory + "/list.xml", 1, 0, 0, false, true));
      String listed = Files.readString(Path.of(directory, "list.xml"));
      System.out.println("list [" + list + "] " + (listed.split("</Person>").length - 1)
          + " objects, first " + listed.contains("person number 10000"));
    }
    for (String name : new String[] {db, copy}) {
      expectEqual(1, RvDBANative.stopDatabase(name, 1, true), "stop " + name);
    }
  }

  static void words() {
    var odl = Arrays.asList(RvDBANative.getODLReservedKeywords());
    var sql = Arrays.asList(RvDBANative.getSQLReservedKeywords());
    check(odl.contains("interface") && sql.contains("SELECT"), "keywords");
    check(RvDBANative.getODLBuiltinNames().length > 0 && RvDBANative.getSQLBuiltinNames().length > 0
            && RvDBANative.getSQLPseudoAttributeNames().length > 0
            && RvDBANative.getSQLPseudoRelationshipNames().length > 0,
        "builtins");
    var statements = RvDBANative.splitSQLStatements("SELECT 1;\nSELECT 'a;b'\n  FROM x;\n");
    expectEqual(2, statements.length, "statements");
    System.out.println("statement [" + statements[1] + "]");
    check(RvDBANative.getSQLHelp(null) == null, "no topic");
    check(RvDBANative.getSQLHelp("NO SUCH TOPIC") == null, "unknown topic");
  }

  static void host() {
    var all = RvDBANative.getAdmSystemInfo(false);
    System.out.println("host " + all.architecture + " " + all.cpuCores + " " + all.physicalMemory
        + " " + all.systemId);
    check(all.processes > 1 && all.memoryInUse > 0 && all.memoryInUse <= all.physicalMemory,
        "load");
    check(all.cpuUse >= 0 && all.cpuUse <= 100, "cpu use");
    var dynamic = RvDBANative.getAdmSystemInfo(true);
    check(dynamic.architecture == null && dynamic.systemId == null && dynamic.cpuCores == 0
            && dynamic.swap == 0 && dynamic.physicalMemory == all.physicalMemory,
        "dynamic values only");
    System.out.println("version " + RvDBANative.getMajorVersion() + "."
        + RvDBANative.getMinorVersion() + "." + RvDBANative.getReleaseVersion() + "."
        + RvDBANative.getPatchVersion());
    System.out.println("banner " + RvDBANative.getAppVersionInfo());
    check(!RvDBANative.allocateDatabasePartition("/dev/null", "demo")
            && !RvDBANative.deallocateDatabasePartition("/dev/null")
            && !RvDBANative.initializeDatabasePartition("/dev/null")
            && RvDBANative.getDatabasePartitionList() == null,
        "partitions are not managed here");
  }

  public static void main(String[] args) throws IOException {
    check(RvDBANative.bind(), "bind");
    switch (args[0]) {
      case "lifecycle" -> lifecycle(args[1]);
      case "refusals" -> refusals(args[1]);
      case "administer" -> administer(args[1]);
      case "monitor" -> monitor(args[1]);
      case "backup" -> backup(args[1], args[2]);
      case "journal" -> journal(args[1]);
      case "tools" -> tools(args[1], args[2]);
      case "words" -> words();
      case "host" -> host();
      default -> throw new IllegalArgumentException(args[0]);
    }
    System.out.println("done");
  }
}
