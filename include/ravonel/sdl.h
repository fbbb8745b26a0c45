/* The schema definition library, libravonelSDL: the schema operations of rv_sdl for programs that
 * have no command line. Link with -lravonelSDL.
 *
 * Each operation runs in a session of its own: it connects, works and disconnects within the call,
 * and never asks for a password. Its outcome is one text, the summary on success and the
 * diagnostics with the reason on failure; the caller tells them apart by the text, and frees it
 * with free(). Operations share process-wide state: run them one at a time.
 *
 *   char* outcome = RvSDLImportODLFile(NULL, "sales", NULL, NULL, "sales.odl");
 *   fputs(outcome, stdout);
 *   free(outcome);
 *
 * A null host, user, password or namespace is none. */
#ifndef RAVONEL_SDL_H
#define RAVONEL_SDL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the database's schema, or the part of it under the namespace, as ODL to the file. */
char* RvSDLExportODLFile(const char* host, const char* database, const char* user,
                         const char* password, const char* file, const char* name_space);
/* Loads the ODL file into the database. */
char* RvSDLImportODLFile(const char* host, const char* database, const char* user,
                         const char* password, const char* file);
/* Writes the database's schema, or the part of it under the namespace, as an SQL DDL script. */
char* RvSDLExportDDLFile(const char* host, const char* database, const char* user,
                         const char* password, const char* file, const char* name_space);
/* Runs the SQL DDL script against the database. */
char* RvSDLImportDDLFile(const char* host, const char* database, const char* user,
                         const char* password, const char* file);
/* Generates class stubs of the database's schema into the directory (the working directory when
 * null). The language is one of "C++", "Java", "Objective-C", "Php", "Python" and "Eiffel", in any
 * case; null for another, or for one whose generator is not built. */
char* RvSDLGenerateCode(const char* host, const char* database, const char* user,
                        const char* password, const char* directory, const char* language,
                        const char* schema_namespace, const char* language_namespace,
                        int sql_methods);

/* The words that ODL reserves, ending with a null entry. They are the library's: neither free
 * nor change them. */
const char* const* RvSDLGetODLReservedKeywords(void);
const char* const* RvSDLGetODLReservedBuiltins(void);

#ifdef __cplusplus
}
#endif

#endif
