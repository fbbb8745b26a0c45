/* The data transformation library, libravonelDTS: the import, export and link of rv_dts as calls.
 *
 * Each call runs one operation and returns its report, a text of at most 4096 bytes allocated
 * with malloc, which the caller releases with free. The text tells success or failure; the calls
 * themselves do not fail. Any argument may be null. The calls share process-wide state: callers
 * make them one at a time. */
#ifndef RAVONEL_DTS_H
#define RAVONEL_DTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Loads a CSV file into a class; without a class, the file's name before its last '.'. */
char* RvDTSImportDataFile(const char* host, const char* database, const char* user,
                          const char* password, const char* csv_file, const char* options_file,
                          const char* class_name);
/* Writes the result of a SELECT statement, or of the options file's class, into a CSV file. */
char* RvDTSExportDataFile(const char* host, const char* database, const char* user,
                          const char* password, const char* csv_file, const char* options_file,
                          const char* select_statement);
/* Establishes the relationships that an XML Relationship Descriptors file describes. */
char* RvDTSEstablishRelationshipsFile(const char* host, const char* database, const char* user,
                                      const char* password, const char* xrd_file,
                                      const char* options_file);

#ifdef __cplusplus
}
#endif

#endif
