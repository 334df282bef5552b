// Registration of the network built-ins; called once at start-up
// (RegisterAllBuiltins) before any script is compiled.
#pragma once

namespace vz {

// TcpOpen ... TcpCloseAll, TcpServer, TcpAccept.
void RegisterTcpBuiltins();
// UdpOpen ... UdpClose.
void RegisterUdpBuiltins();
// IntToNetstr, NetstrToInt.
void RegisterByteOrderBuiltins();
// Http, HttpServerOpen ... HttpServerClose.
void RegisterHttpBuiltins();
// TspToNvs.
void RegisterTemplateBuiltins();

inline void RegisterNetBuiltins() {
  RegisterTcpBuiltins();
  RegisterUdpBuiltins();
  RegisterByteOrderBuiltins();
  RegisterHttpBuiltins();
  RegisterTemplateBuiltins();
}

}  // namespace vz
