/* A C program over libravonelSDL, as an application would build it: it loads a schema file that
 * fails, then one that loads (first without a database and with an empty path, which both fail),
 * generates stubs of the database in one language and asks for one in Eiffel and asks for one that
 * does not exist, all in one process, printing and freeing each outcome.
 *
 *   sdl_library_client <database> <bad file> <good file> <stub directory> <language> */

#include <ravonel/sdl.h>
#include <stdio.h>
#include <stdlib.h>

static void show(const char* title, char* outcome) {
  printf("== %s\n%s\n", title, outcome != NULL ? outcome : "(null)");
  free(outcome);
}

static int count(const char* const* words) {
  int n = 0;
  while (words[n] != NULL) ++n;
  return n;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s database bad-file good-file directory language\n", argv[0]);
    return 2;
  }
  show("odl without database", RvSDLImportODLFile(NULL, NULL, NULL, NULL, argv[3]));
  show("ddl without database", RvSDLImportDDLFile(NULL, NULL, NULL, NULL, argv[3]));
  show("odl without file", RvSDLImportODLFile(NULL, argv[1], NULL, NULL, ""));
  show("ddl without file", RvSDLImportDDLFile(NULL, argv[1], NULL, NULL, ""));
  show("bad", RvSDLImportODLFile(NULL, argv[1], NULL, NULL, argv[2]));
  show("good", RvSDLImportODLFile(NULL, argv[1], NULL, NULL, argv[3]));
  show("stubs", RvSDLGenerateCode(NULL, argv[1], NULL, NULL, argv[4], argv[5], NULL, NULL, 0));
  show("eiffel", RvSDLGenerateCode(NULL, argv[1], NULL, NULL, argv[4], "Eiffel", NULL, NULL, 0));
  show("unknown", RvSDLGenerateCode(NULL, argv[1], NULL, NULL, argv[4], "Cobol", NULL, NULL, 0));
  printf("== words\n%d keywords, %d builtins\n", count(RvSDLGetODLReservedKeywords()),
         count(RvSDLGetODLReservedBuiltins()));
  return 0;
}
