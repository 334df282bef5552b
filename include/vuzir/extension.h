/* The interface between VuZir scripts and extension functions in shared
 * libraries (loaded with DllLoad, declared with DllFunction).
 *
 * An extension function has the C signature
 *
 *     int fn(int count, VuzirArg* args);
 *
 * It receives one record per argument, in argument order, and returns the
 * statement's result. It runs on the calling line's thread with no lock
 * held, so it must be safe to call from several lines at once.
 *
 * What the function may change:
 *   - type, integer and number: copied back into the script variable after
 *     the call (not into constants). Only the types NULL, string, integer
 *     and float are taken back; other type codes leave the variable as it was.
 *   - text: for a string argument, a NUL-terminated buffer of `integer`
 *     bytes (the text's length plus one). It may be changed in place, never
 *     grown; the variable keeps the text up to the first NUL. A constant's
 *     record points at a copy, so the constant itself never changes. For
 *     other types text is NULL.
 *
 * Failures: a C++ exception thrown out of the function is caught; the call
 * then gives -100 and the run log names the function. A signal raised
 * inside the function (a crash, an abort) ends the whole process: every
 * line runs in that process, so test extensions before deploying them.
 *
 * The library is looked up as given, then as lib<name>.so when the name has
 * no directory; the function by its plain name, then as "_<name>@8".
 */
#ifndef VUZIR_EXTENSION_H
#define VUZIR_EXTENSION_H

#include <stdint.h>

/* Raised when the layout of VuzirArg or the calling convention changes. */
#define VUZIR_EXTENSION_VERSION 1

#ifdef __cplusplus
extern "C" {
#endif

/* The type codes of script values. */
enum VuzirType {
  VUZIR_NULL = 0,
  VUZIR_STRING = 1,
  VUZIR_INT = 2,
  VUZIR_FLOAT = 3,
  VUZIR_MAP = 4,  /* a dictionary; integer holds its handle */
  VUZIR_FUNC = 5  /* a script function */
};

/* One argument of an extension call. */
typedef struct VuzirArg {
  int32_t type;    /* a VuzirType code */
  char* text;      /* string: the variable's text buffer (see above); else NULL */
  int32_t integer; /* integer value; a float truncated; a string's length
                      plus one; a dictionary's handle */
  double number;   /* float value; an integer's value as a float */
} VuzirArg;

typedef int (*VuzirExtensionFn)(int count, VuzirArg* args);

#ifdef __cplusplus
}
#define VUZIR_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define VUZIR_EXPORT __attribute__((visibility("default")))
#endif

#endif /* VUZIR_EXTENSION_H */
