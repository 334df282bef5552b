// Registration of the files, directories, processes and extension built-ins.
// Each is called once at start-up (RegisterAllBuiltins) before any script
// is compiled.
#pragma once

namespace vz {

// FileOpen ... FileWrite, TextFileAppend, TextFileClose.
void RegisterTextFileBuiltins();
// FileMove, FileCopy, FileLenTime, GetFileList, directories, disk and memory.
void RegisterFileBuiltins();
// Exec.
void RegisterProcessBuiltins();
// DllLoad, DllFunction, DllFree, DllFreeAll and the calls of declared
// extension functions (installs the compiler's declared-function table).
void RegisterDllBuiltins();

}  // namespace vz
