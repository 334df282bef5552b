#include "engine/builtins/PendingBuiltins.h"

#include "engine/Host.h"
#include "engine/TagBuiltin.h"

namespace vz {

namespace pending {

// A built-in whose subsystem is not part of this build yet: it compiles with
// its arguments, and running it returns -1 with one run-log line naming it.
class TagNotYetBuilt : public TagBuiltin {
 public:
  TagNotYetBuilt(const TagArgs& a, const char* name) : TagBuiltin(a), name_(name) {}
  int32_t run() override {
    WriteLog(Format("%s() is not available in this build", name_));
    return -1;
  }

 private:
  const char* name_;
};

// The built-ins still waiting for their subsystems.
#define VZ_PENDING_BUILTINS(X) \
  X(SelectLan) X(SetSndDir) X(SetBreak) X(SetEndKey) X(SetKeyTime) X(SetTimeoutVoc) \
  X(SetNobkringAns) X(SetVolume) X(SetBusyPara) X(SetRingbackPara) X(SetSignalFreqPara) X(SetSndExt) \
  X(SetPlayToFile) X(SetDispKeys) X(SetCallerId) X(SetFirstCalleeId) X(SetSubAddr) X(SetCharge) \
  X(GetCurSndDir) X(SetHangupCause) X(SetCallType) X(SetRecPos) X(DbOpen) \
  X(DbExec) X(DbRows) X(DbGetField) X(DbSetField) X(DbClose) X(DbCloseAll) \
  X(DbSetDebug) X(DbExecMap) X(LoadVocFile) X(UnloadVocFile) X(Play) X(Record) \
  X(WaitRing) X(IsRings) X(IsRinging) X(Answer) X(GetKeys) X(SetKeys) \
  X(SetStarToPoint) X(OutCall) X(CheckDial) X(Dial) X(SetTones) X(ClearTones) \
  X(SetDialOn) X(SetDialFailedTo) X(Hangup) X(SipGetDestAddr) X(SipGetAccAddr) X(SipGetPeerMsg) \
  X(SipSetDialRoute) X(SipSetRtpAddr) X(SipGetRtpCount) X(SetOnSipGetAccPwd) X(SetOnSipGetAccPwdIp) X(SetOnSipRegisterNotify) \
  X(ImSend) X(ImTest) X(ImRead) X(ImRecv) X(ImMsgGetField) X(ImMakeAns) \
  X(ImMsgFree) X(ImMakeReq) X(ImFileSend) X(ImFileRecv) X(ImFileCheck) X(ImFileEnd) \
  X(ImFileProcAnswer) X(JoinConf) X(ExitConf) X(GetConfNum) X(IsInConf) X(RecConf) \
  X(RecConfCh) X(PlayConf) X(SipProxyRecv) X(SipProxyGetField) X(SipProxyAddField) X(SipProxyRemoveField) \
  X(SipProxySend) X(SipProxySendEx) X(SipProxyDirAns) X(SipProxySendKeepAlives) X(SipUnregisterSpecUser) X(PlayNumber) \
  X(TrimVocFile) X(MixVocFile) X(SetFaxLocalId) X(GetFaxResource) X(SendFax) X(RecvFax) \
  X(Txt2FaxFile) X(StartLoopPlay) X(ReLoopPlay) X(Stop) X(PcPlay) X(ClearKeys) \
  X(KeysLen) X(IsPcPlayEnd) X(SetTtsPara) X(TxtSpeak) X(PcTxtSpeak) X(TxtSpeakToFile) \
  X(EnableLineSpeaker) X(OpenLine) X(CloseLine) X(StartRecord) X(GetCallerId) X(GetCalleeId) \
  X(GetFirstCalleeId) X(LinkTo) X(ListenTo) X(UnlinkTo) X(UnlinkAll) X(GetLinkList) \
  X(MakeRing) X(GetHookState) X(TransferTo) X(TcpOpen) X(TcpClose) X(TcpCloseAll) \
  X(TcpWrite) X(TcpTest) X(TcpRead) X(Http) X(HttpServerOpen) X(HttpServerRecv) \
  X(HttpServerSend) X(HttpServerClose) X(TcpServer) X(TcpAccept) X(IntToNetstr) X(NetstrToInt) \
  X(UdpOpen) X(UdpClose) X(UdpSend) X(UdpRecv) X(UdpTest) X(PcGetKeys) \
  X(PcPlayNumber) X(DispInfo) X(SetDispColor) X(PcSetKeys) X(TextFileAppend) X(TextFileClose) \
  X(FileMove) X(FileCopy) X(FileLenTime) X(IsDirExist) X(MakeDir) X(RemoveDir) \
  X(GetCurWorkDir) X(SetCurWorkDir) X(Exec) X(DllLoad) X(DllFunction) X(DllFree) \
  X(DllFreeAll) X(FileOpen) X(FileClose) \
  X(FileCloseAll) X(FileRead) X(FileReadLine) X(FileReadLines) X(FileMapLines) X(FileSeek) \
  X(FileWrite) X(GetDiskSpace) X(GetMemInfo) X(GetFileList) X(SendMsg) X(RecvMsg) \
  X(RecvMsgForType) X(RecvMsgForField) X(RecvMsgFor2Field) X(ClearMsg) X(ClearMsgFrom) X(ClearMsgForType) \
  X(ClearMsgForField) X(GetMsgNum) X(GetMsgNumForType) X(GetMsgNumForField) X(SetMsgField) X(GetMsgField) \
  X(GetMsgFieldVal) X(CountMsg) X(ReadMsg) X(ReadMsgFor) X(WriteMsg) X(SetMsgOrderBy) \
  X(AcdListSend) X(AcdListRead) X(AcdListWrite) X(AcdListRecv) X(AcdListClear) X(AcdListNum) \
  X(GetShareMem) X(SetShareMem) X(ClearShareMem) X(IncShareMem) X(DecShareMem) X(FindShareMem) \
  X(AccShareMem) X(InterLineCall) X(InterLineServer) X(GetSysInfo) X(GetSysInfoVal) X(TspToNvs) \
  X(SetMaxTalkTime) X(GetSigRawData) X(SetSigRawData) X(SetSigPara) X(SipGetAccStat) X(SendFskMsg) \
  X(RecvFskMsg)

#define VZ_DECLARE(Name)                                               \
  class Tag##Name final : public TagNotYetBuilt {                      \
   public:                                                             \
    explicit Tag##Name(const TagArgs& a) : TagNotYetBuilt(a, #Name) {} \
  };
VZ_PENDING_BUILTINS(VZ_DECLARE)
#undef VZ_DECLARE

#define VZ_ENTRY(Name) {#Name "(", Make<Tag##Name>},
const TagBuiltinEntry kPendingBuiltins[] = {VZ_PENDING_BUILTINS(VZ_ENTRY)};
#undef VZ_ENTRY

}  // namespace pending

void RegisterPendingBuiltins() { RegisterBuiltins(pending::kPendingBuiltins); }

}  // namespace vz
