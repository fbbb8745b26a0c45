/* Defines a schema of authors and books, stores some linked objects and navigates them.
 *
 *   rv_example_library DATABASE [HOST]
 *
 * The schema is defined on the first run; every run adds its authors again. */

#include <ravonel/ravonel.h>
#include <stdio.h>
#include <stdlib.h>

static RvContext db;

/* Every call returns a status, and leaves the message of a failure in the context. */
static void check(sts_status status) {
  if (RV_SUCCEEDED(status)) return;
  RvCtxPError(db, "library");
  exit(EXIT_FAILURE);
}

static RvOid create(const char* class_name, const char* attribute, const char* text) {
  RvOid object;
  check(RvCtxCreateObject(db, &object, class_name));
  check(RvCtxSetValue(db, object, attribute, RV_STRING, text, 0));
  return object;
}

static void append(RvOid object, const char* relationship, RvOid successor) {
  check(RvCtxAddSuccessor(db, object, relationship, successor, RVAPPEND));
}

/* The schema is made of objects too, and is defined with the same calls as data. */

static void define_attribute(RvOid owner, const char* name, RvTypeCode basic_type) {
  const RvOid attribute = create("RvAttribute", "RvName", name);
  RvOid type;
  check(RvCtxCreateObject(db, &type, "RvType"));
  check(RvCtxSetValue(db, type, "RvBasicType", RV_INTEGER, &basic_type, 0));
  append(attribute, "RvAttributeType", type);
  append(owner, "RvAttributes", attribute);
}

/* A maximum of -1 is no limit. */
static RvOid define_relationship(RvOid from, const char* name, RvOid to, int32_t maximum) {
  const RvOid relationship = create("RvRelationship", "RvName", name);
  const int32_t cardinality[2] = {0, maximum};
  const RvBoolean keeps_order = 1;
  check(RvCtxSetValue(db, relationship, "RvCardinality", RV_INTEGER_LIST, cardinality, 1, 2));
  check(RvCtxSetValue(db, relationship, "RvPreserveOrder", RV_BOOLEAN, &keeps_order, 0));
  append(relationship, "RvSuccessors", to);
  append(from, "RvRelationships", relationship);
  return relationship;
}

static void define_schema(void) {
  RvOid author;
  check(RvCtxSetConnectionOption(db, RV_DATA_ACCESS_MODE, DATA_DEFINITION));
  check(RvCtxStartTransaction(db, 0));
  if (RvCtxGetClass(db, &author, "Author") == RAVONEL_NOSUCHCLASS) {
    author = create("RvClass", "RvName", "Author");
    const RvOid book = create("RvClass", "RvName", "Book");
    define_attribute(author, "name", RV_STRING);
    define_attribute(book, "title", RV_STRING);
    define_attribute(book, "year", RV_INTEGER);
    const RvOid books = define_relationship(author, "books", book, -1);
    const RvOid written_by = define_relationship(book, "writtenBy", author, 1);
    append(books, "RvInverseRelationship", written_by);
  }
  check(RvCtxCommitTransaction(db, NULL, NULL));
  check(RvCtxSetConnectionOption(db, RV_DATA_ACCESS_MODE, DATA_MODIFICATION));
}

/* Only the book's end of the link is set here. The author's follows by itself. */
static void add_book(RvOid author, const char* title, int32_t year) {
  const RvOid book = create("Book", "title", title);
  check(RvCtxSetValue(db, book, "year", RV_INTEGER, &year, 0));
  append(book, "writtenBy", author);
}

static void store_books(void) {
  check(RvCtxStartTransaction(db, 0));
  const RvOid austen = create("Author", "name", "Jane Austen");
  add_book(austen, "Pride and Prejudice", 1813);
  add_book(austen, "Emma", 1815);
  add_book(create("Author", "name", "Mary Shelley"), "Frankenstein", 1818);
  check(RvCtxCommitTransaction(db, NULL, NULL));
}

/* RvCtxMGetValue allocates the value; RvCtxGetValue copies it into a buffer of ours. */
static void print_string(RvOid object, const char* attribute) {
  void* text;
  check(RvCtxMGetValue(db, object, attribute, NULL, &text, NULL, NULL));
  fputs(text ? text : "?", stdout);
  RvMFree(text);
}

static void print_author(RvOid author) {
  uint32_t count;
  RvOid* books;
  print_string(author, "name");
  putchar('\n');
  check(RvCtxMGetSuccessors(db, &count, &books, author, "books"));
  for (uint32_t i = 0; i < count; ++i) {
    int32_t year = 0;
    uint32_t size = sizeof year;
    check(RvCtxGetValue(db, books[i], "year", NULL, &year, NULL, &size, NULL));
    printf("  %d ", (int)year);
    print_string(books[i], "title");
    putchar('\n');
  }
  RvMFree(books);
}

/* A version access reads one consistent state of the database and takes no locks. */
static void print_authors(void) {
  RvCtxHandle authors;
  RvOid author;
  sts_status status;
  check(RvCtxStartVersionAccess(db, NULL));
  check(RvCtxOpenInstancesStream(db, &authors, "Author", 0));
  while ((status = RvCtxNextObject(db, authors, &author)) != RAVONEL_ENDOFSTREAM) {
    check(status);
    print_author(author);
  }
  check(RvCtxCloseStream(db, authors));
  check(RvCtxEndVersionAccess(db));
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s DATABASE [HOST]\n", argv[0]);
    return EXIT_FAILURE;
  }
  check(RvCtxAllocateContext(&db));
  check(RvCtxConnectDatabase(db, argc == 3 ? argv[2] : "localhost", argv[1], NULL, NULL));
  define_schema();
  store_books();
  print_authors();
  check(RvCtxDisconnectDatabase(db));
  check(RvCtxFreeContext(db));
  return EXIT_SUCCESS;
}
