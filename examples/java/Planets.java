import com.ravonel.RvException;
import com.ravonel.RvNative;
import com.ravonel.RvSQLNative;

/**
 * Defines a class of planets with an index and an entry-point dictionary, stores four planets and
 * finds them again in three ways.
 *
 * <pre>
 *   java -Djava.library.path=LIB -cp LIB/ravonel.jar:LIB/planets.jar Planets DATABASE [HOST]
 * </pre>
 *
 * The class and its planets are made on the first run.
 */
public final class Planets {
  private static final String[] NAMES = {"Mercury", "Earth", "Mars", "Jupiter"};
  private static final int[] MOONS = {0, 1, 2, 95};

  public static void main(String[] arguments) throws RvException {
    if (arguments.length < 1) {
      System.err.println("usage: Planets DATABASE [HOST]");
      System.exit(2);
    }
    long db = RvNative.allocateContext();
    try {
      RvNative.connectDatabase(
          db, arguments.length > 1 ? arguments[1] : null, arguments[0], null, null);
      int statement = RvSQLNative.allocStmt(db);
      RvNative.startVersionAccess(db, null);
      boolean defined = RvNative.getClass(db, "Planet") != 0;
      RvNative.endVersionAccess(db);
      if (!defined) {
        // A schema change runs in a transaction of its own.
        run(db, statement, "CREATE CLASS Planet (name STRING NOT NULL, moons INTEGER NOT NULL)");
        run(db, statement, "CREATE INDEX by_moons ON Planet (moons)");
        run(db, statement, "CREATE ENTRY_POINT DICTIONARY planet_names ON Planet (name)");
        run(db, statement, "COMMIT");
        store(db);
      }
      show(db, statement);
      // A query reads in a version access of its own, which lasts until the next statement.
      if (RvNative.isVersionAccessInProgress(db))
        RvNative.endVersionAccess(db);
      RvSQLNative.freeStmt(db, statement);
      RvNative.disconnectDatabase(db);
    } catch (RvException e) {
      System.err.println("Planets: " + e.getMessage());
      System.exit(1);
    } finally {
      RvNative.freeContext(db);
    }
  }

  private static void run(long db, int statement, String sql) throws RvException {
    int status = RvSQLNative.execDirect(db, statement, sql);
    if ((status & 1) == 0)
      throw new RvException(status, RvNative.error(db));
  }

  private static void store(long db) throws RvException {
    RvNative.startTransaction(db, 0);
    int planet = RvNative.getClass(db, "Planet");
    int name = RvNative.getClassAttribute(db, planet, "name");
    int moons = RvNative.getClassAttribute(db, planet, "moons");
    for (int i = 0; i < NAMES.length; ++i) {
      int object = RvNative.createObject(db, planet);
      RvNative.setValue(db, object, name, RvNative.RV_STRING, NAMES[i]);
      RvNative.setIntegerValue(db, object, moons, RvNative.RV_INTEGER, MOONS[i]);
    }
    RvNative.commitTransaction(db, null);
  }

  private static void show(long db, int statement) throws RvException {
    RvNative.startVersionAccess(db, null);
    int planet = RvNative.getClass(db, "Planet");
    int name = RvNative.getClassAttribute(db, planet, "name");
    int moons = RvNative.getClassAttribute(db, planet, "moons");

    // By the key of an entry point.
    int mars = RvNative.getObjectFromEntryPoint(
        db, "Mars", RvNative.getEntryPointDictionary(db, "planet_names"), planet);
    System.out.println("Mars has " + RvNative.getIntegerValue(db, mars, moons, 0) + " moons");

    // By a range of an index, both ends included.
    StringBuilder few = new StringBuilder("With 1 to 10 moons:");
    int stream = RvNative.openIndexObjectsStream(db, RvNative.getIndex(db, "by_moons"), planet,
        RvNative.RVDIRECT, new Object[] {1}, new Object[] {10}, 0);
    for (int object; (object = RvNative.nextIndexEntry(db, stream)) != 0;) {
      few.append(' ').append(RvNative.getValue(db, object, name, RvNative.RV_STRING));
    }
    RvNative.closeStream(db, stream);
    System.out.println(few);
    RvNative.endVersionAccess(db);

    // By a query.
    run(db, statement, "SELECT name, moons FROM Planet WHERE moons > 1 ORDER BY moons DESC");
    int rows = RvSQLNative.openStream(db, statement);
    while (RvSQLNative.next(db, rows)) {
      System.out.println(
          RvSQLNative.getRowValue(db, rows, 1) + " " + RvSQLNative.getIntegerRowValue(db, rows, 2));
    }
    RvNative.closeStream(db, rows);
  }
}
