/* QdzDbApi: a small C database API over PostgreSQL (libpq). The platform
 * loads it by name at run time (libQdzDbApi.so) for DbOpen type 7.
 *
 * A handle is one connection with its current result and row cursor; one
 * thread uses a handle at a time. Output buffers: names QDZDB_NAME_BYTES,
 * values QDZDB_VALUE_BYTES, error texts QDZDB_ERROR_BYTES (each with the
 * terminating zero). Values longer than the buffer are cut. */
#ifndef QDZDB_API_H
#define QDZDB_API_H

#ifdef __cplusplus
extern "C" {
#endif

#define QDZDB_DEFAULT_PORT 2013
#define QDZDB_NAME_BYTES 256
#define QDZDB_VALUE_BYTES 4097
#define QDZDB_ERROR_BYTES 2048

typedef long QdzDbHandle; /* 0: no connection */

/* Once after loading: 0, negative on failure. */
int QdzDbInit(void);
void QdzDbFree(void);
/* A connection, or 0 when the server refused or did not answer in 10 s.
 * database may be NULL or empty (the server's default for the user). */
QdzDbHandle QdzDbOpen(const char* host, int port, const char* database, const char* user,
                      const char* password);
int QdzDbClose(QdzDbHandle h);
/* Runs a statement. Returns 0 when the server was reached, negative when
 * the connection is broken. retCode: the rows returned or affected, -1 when
 * the statement failed (error holds the server's text). */
int QdzDbExec(QdzDbHandle h, const char* sql, int* retCode, char* error);
int QdzDbRows(QdzDbHandle h);
int QdzDbCols(QdzDbHandle h);
/* Name, width (the longest value in bytes), type oid; the index or -1. */
int QdzDbGetColInfoByIndex(QdzDbHandle h, int index, char* name, int* width, int* type, int* nullable);
/* The index of a column (names compared without regard to case), or -1. */
int QdzDbGetColInfoByName(QdzDbHandle h, const char* name, int* width, int* type, int* nullable);
/* Cursor moves: the new row (from 1), or -1 past the end / for a bad row. */
int QdzDbNext(QdzDbHandle h);
int QdzDbGotoRec(QdzDbHandle h, int row);
/* The value at the cursor (empty for NULL): the column index, or -1. */
int QdzDbGetValByName(QdzDbHandle h, const char* name, char* value);
int QdzDbGetValByIndex(QdzDbHandle h, int index, char* value);

#ifdef __cplusplus
}
#endif

#endif
