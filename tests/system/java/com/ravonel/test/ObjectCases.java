package com.ravonel.test;

import static com.ravonel.RvNative.*;

import com.ravonel.RvNative;
import java.util.Arrays;

/** Describing classes and objects, and their life in the context's cache. */
final class ObjectCases {
  private ObjectCases() {}

  static void objects(String database) throws Exception {
    try (Session session = new Session(database)) {
      session.sql("CREATE CLASS Item (label STRING NOT NULL, words LIST(STRING))", "COMMIT");
      long c = session.context;
      startTransaction(c, 0);
      int cls = session.classId("Item");
      int label = session.attribute(cls, "label");
      int words = session.attribute(cls, "words");
      Check.equal("Item", getSchemaObjectFullName(c, cls), "the class's name");
      Check.equal(2, getAllAttributes(c, cls).length, "two attributes");
      Check.that(isPredefinedObject(c, RvNative.getClass(c, "RvClass")), "RvClass is predefined");
      Check.that(!isPredefinedObject(c, cls), "Item is not");
      int reserved = preallocateObjects(c);
      Check.that(reserved > 0 && numPreallocatedObjects(c) >= reserved, "ids reserved");

      // More objects than one request carries, so that loading them takes several.
      int count = getConfigurationInfo(c, 0) + 10;
      int[] items = new int[count];
      for (int i = 0; i < count; ++i) {
        items[i] = createObject(c, cls);
        setValue(c, items[i], label, RV_STRING, "item " + i);
      }
      // A long list, of more strings than a native may hold local references.
      String[] many = new String[1000];
      for (int i = 0; i < many.length; ++i) many[i] = "w\u00e9" + i;
      setValue(c, items[0], words, RV_STRING_LIST, many);
      commitTransaction(c, null);

      startVersionAccess(c, null);
      freeObjects(c, items);
      loadObjects(c, items);
      loadObjects(c, new int[0]);
      loadObjects(c, null);
      for (int i = 0; i < count; i += 97) {
        Check.equal("item " + i, getValue(c, items[i], label, RV_STRING), "a label");
      }
      Check.equal(many, getValue(c, items[0], words, 0), "a thousand words");
      Check.that(objectSize(c, items[0]) > 0, "a size");
      endVersionAccess(c);

      startTransaction(c, 0);
      // One call locks at most what one request carries.
      Check.raises(Statuses.EXCEEDSLIMIT, () -> lockObjects(c, items, RVWRITE), "too many to lock");
      lockObjects(c, Arrays.copyOf(items, 10), RVWRITE);
      lockObjects(c, new int[0], RVWRITE);
      removeObject(c, items[1]);
      checkObject(c, items[0]);
      checkAttribute(c, label, items[0]);
      checkProperty(c, label, items[0]);
      setValue(c, items[2], label, RV_STRING, null);
      Check.fails(() -> checkAttribute(c, label, items[2]), "a null label");
      setValue(c, items[2], label, RV_STRING, "mended");
      commitTransaction(c, null);
      startVersionAccess(c, null);
      Check.equal(count - 1, getOwnInstancesNumber(c, cls), "one removed");
      endVersionAccess(c);
    }
  }
}
