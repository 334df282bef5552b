// An example VuZir script extension. Load it from a script with
//   slot = 0;
//   DllLoad("vzexample", slot);
//   DllFunction(slot, "vz_add", 3);
//   vz_add(sum, 2, 3);
// Every function may run on several line threads at once: none keeps state
// other than the atomic call counter.
#include <vuzir/extension.h>

#include <atomic>
#include <cctype>
#include <stdexcept>

namespace {
std::atomic<int> g_calls{0};
}  // namespace

// vz_add(target, a, b): target := a + b as an integer, whatever its type
// was. Returns the sum; -1 for a wrong argument count.
VUZIR_EXPORT int vz_add(int count, VuzirArg* args) {
  if (count != 3) return -1;
  int sum = args[1].integer + args[2].integer;
  args[0].type = VUZIR_INT;
  args[0].integer = sum;
  return sum;
}

// vz_upper(text): upper-cases a string argument in place. Returns its
// length; -1 when the argument is not a string.
VUZIR_EXPORT int vz_upper(int count, VuzirArg* args) {
  if (count < 1 || args[0].type != VUZIR_STRING || !args[0].text) return -1;
  int n = 0;
  for (char* p = args[0].text; *p; ++p, ++n) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return n;
}

// vz_half(value): value := value / 2 as a float.
VUZIR_EXPORT int vz_half(int count, VuzirArg* args) {
  if (count != 1) return -1;
  double v = args[0].type == VUZIR_FLOAT ? args[0].number : args[0].integer;
  args[0].type = VUZIR_FLOAT;
  args[0].number = v / 2;
  return 0;
}

// vz_fail(): throws, to show how the platform reports a failing extension.
VUZIR_EXPORT int vz_fail(int, VuzirArg*) { throw std::runtime_error("example failure"); }

// vz_count(): counts its calls across all lines; returns the new count.
VUZIR_EXPORT int vz_count(int, VuzirArg*) { return g_calls.fetch_add(1) + 1; }
