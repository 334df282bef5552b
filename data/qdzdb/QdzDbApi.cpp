// QdzDbApi over libpq. Exported functions are the C API of QdzDbApi.h.
#include "QdzDbApi.h"

#include <libpq-fe.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps these functions visible to a lookup by name even when the library is built with hidden
// symbols.
#define QDZDB_EXPORT __attribute__((visibility("default")))

namespace {

// Owns both libpq objects. The result is null until a statement returns rows, and again after one
// that returns none or fails.
struct Connection {
  PGconn* conn = nullptr;
  PGresult* result = nullptr;
  int row = 0;  // the cursor, from 1; 0 before the first row
};

// The handle is the pointer itself, so long must be as wide as a pointer; handle 0 becomes null.
Connection* Of(QdzDbHandle h) { return reinterpret_cast<Connection*>(h); }

// Bytes must be at least 1, as one is kept for the terminator: a 4097-byte buffer takes 4096 bytes
// of text. A null out means the caller does not want the text.
void Copy(char* out, size_t bytes, const char* text) {
  if (!out) return;
  size_t n = std::min(std::strlen(text), bytes - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

void ClearResult(Connection* c) {
  if (c->result) PQclear(c->result);
  c->result = nullptr;
  c->row = 0;
}

int Rows(const Connection* c) { return c->result ? PQntuples(c->result) : 0; }
int Cols(const Connection* c) { return c->result ? PQnfields(c->result) : 0; }

// The first match wins when names repeat. The -1 for an unknown name can be passed on, since
// ColumnInfo and Value refuse it.
int ColumnOf(const Connection* c, const char* name) {
  for (int i = 0; i < Cols(c); ++i) {
    if (strcasecmp(PQfname(c->result, i), name) == 0) return i;
  }
  return -1;
}

// The longest value of a column, in bytes (at least 1).
int Width(const Connection* c, int col) {
  // Reads the length of every row, so the cost grows with the result; callers that pass a null
  // width avoid it. NULL has length 0 and counts as 1.
  int width = 1;
  for (int r = 0; r < Rows(c); ++r) width = std::max(width, PQgetlength(c->result, r, col));
  return width;
}

int ColumnInfo(const Connection* c, int col, int* width, int* type, int* nullable) {
  if (col < 0 || col >= Cols(c)) return -1;
  if (width) *width = Width(c, col);
  if (type) *type = static_cast<int>(PQftype(c->result, col));
  if (nullable) *nullable = 1;
  return col;
}

int Value(const Connection* c, int col, char* value) {
  // Emptied first, so a refused call leaves no old text behind. A NULL value also reads as empty
  // but returns its column index.
  Copy(value, QDZDB_VALUE_BYTES, "");
  if (col < 0 || col >= Cols(c) || c->row < 1 || c->row > Rows(c)) return -1;
  Copy(value, QDZDB_VALUE_BYTES, PQgetvalue(c->result, c->row - 1, col));
  return col;
}

}  // namespace

extern "C" {

QDZDB_EXPORT int QdzDbInit(void) { return 0; }

QDZDB_EXPORT void QdzDbFree(void) {}

QDZDB_EXPORT QdzDbHandle QdzDbOpen(const char* host, int port, const char* database, const char* user,
                                   const char* password) {
  // A port of 0 or less selects the default. The string must outlive the connect call, which reads
  // it through values.
  std::string portText = std::to_string(port > 0 ? port : QDZDB_DEFAULT_PORT);
  // Parameters, not a connection string: nothing a caller passes can add
  // options of its own.
  const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", nullptr};
  const char* values[] = {host, portText.c_str(), database && *database ? database : nullptr,
                          user, password, "10", nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    // libpq needs PQfinish even after a failed connect, and accepts null.
    PQfinish(conn);
    return 0;
  }
  PQsetClientEncoding(conn, "UTF8");
  auto* c = new Connection;
  c->conn = conn;
  return reinterpret_cast<QdzDbHandle>(c);
}

QDZDB_EXPORT int QdzDbClose(QdzDbHandle h) {
  Connection* c = Of(h);
  if (!c) return -1;
  // The result is freed while its connection still exists. The handle must not be used after this
  // call.
  ClearResult(c);
  PQfinish(c->conn);
  delete c;
  return 0;
}

QDZDB_EXPORT int QdzDbExec(QdzDbHandle h, const char* sql, int* retCode, char* error) {
  Connection* c = Of(h);
  Copy(error, QDZDB_ERROR_BYTES, "");
  if (retCode) *retCode = -1;
  if (!c || !sql) return -1;
  // The old rows go even if the new statement fails, so QdzDbRows then gives 0 and never the rows
  // of an earlier query.
  ClearResult(c);
  PGresult* r = PQexec(c->conn, sql);
  // PQexec may return null; libpq reports that as a fatal error, and PQclear accepts it.
  ExecStatusType status = PQresultStatus(r);
  if (status == PGRES_TUPLES_OK) {
    c->result = r;
    if (retCode) *retCode = PQntuples(r);
    return 0;
  }
  if (status == PGRES_COMMAND_OK) {
    // An update of 3 rows gives "3"; a statement such as CREATE TABLE gives an empty text, which
    // atoi turns into 0.
    if (retCode) *retCode = std::atoi(PQcmdTuples(r));
    PQclear(r);
    return 0;
  }
  Copy(error, QDZDB_ERROR_BYTES, PQerrorMessage(c->conn));
  PQclear(r);
  // A rejected statement leaves the connection usable, so the call returns 0 and only retCode -1
  // tells of the failure.
  return PQstatus(c->conn) == CONNECTION_OK ? 0 : -1;
}

QDZDB_EXPORT int QdzDbRows(QdzDbHandle h) { return Of(h) ? Rows(Of(h)) : -1; }

QDZDB_EXPORT int QdzDbCols(QdzDbHandle h) { return Of(h) ? Cols(Of(h)) : -1; }

QDZDB_EXPORT int QdzDbGetColInfoByIndex(QdzDbHandle h, int index, char* name, int* width, int* type,
                                        int* nullable) {
  Connection* c = Of(h);
  Copy(name, QDZDB_NAME_BYTES, "");
  if (!c || ColumnInfo(c, index, width, type, nullable) < 0) return -1;
  Copy(name, QDZDB_NAME_BYTES, PQfname(c->result, index));
  return index;
}

QDZDB_EXPORT int QdzDbGetColInfoByName(QdzDbHandle h, const char* name, int* width, int* type, int* nullable) {
  Connection* c = Of(h);
  if (!c || !name) return -1;
  return ColumnInfo(c, ColumnOf(c, name), width, type, nullable);
}

QDZDB_EXPORT int QdzDbNext(QdzDbHandle h) {
  Connection* c = Of(h);
  // With two rows the calls give 1, 2, then -1, and the cursor stays on row 2.
  if (!c || c->row >= Rows(c)) return -1;
  return ++c->row;
}

QDZDB_EXPORT int QdzDbGotoRec(QdzDbHandle h, int row) {
  Connection* c = Of(h);
  // A refused row leaves the cursor where it was.
  if (!c || row < 1 || row > Rows(c)) return -1;
  c->row = row;
  return row;
}

QDZDB_EXPORT int QdzDbGetValByName(QdzDbHandle h, const char* name, char* value) {
  Connection* c = Of(h);
  if (!c || !name) {
    Copy(value, QDZDB_VALUE_BYTES, "");
    return -1;
  }
  return Value(c, ColumnOf(c, name), value);
}

QDZDB_EXPORT int QdzDbGetValByIndex(QdzDbHandle h, int index, char* value) {
  Connection* c = Of(h);
  if (!c) {
    Copy(value, QDZDB_VALUE_BYTES, "");
    return -1;
  }
  return Value(c, index, value);
}

}  // extern "C"
