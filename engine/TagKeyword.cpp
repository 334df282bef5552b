/*
 * Maps the opening text of a script statement, or the name of a function, to its row in a fixed
 * keyword table. The hand-written list is copied at compile time into an array that also holds the
 * name lengths and indexes, and static assertions tie the fixed positions to their names.
 * Recognise scans raw statement text, reduces its spacing to the form used in the table and looks
 * the result up through Match; Position and FindBuiltin expect a name already in that form. The
 * table does not change at run time, so a returned row pointer stays valid for the whole run.
 */
#include "engine/TagKeyword.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace vz {

namespace {

// Name, kind, category, argument count; the name lengths and positions are
// filled in below.
constexpr TagKeywordRow kSpecs[] = {
    {"else if(", 'E', 0, 1, 0, 0},
    {"if(", 'i', 0, 1, 0, 0},
    {"else", 'e', 0, -1, 0, 0},
    {"{", '{', 0, -1, 0, 0},
    {"}", '}', 0, -1, 0, 0},
    {"while(", 'w', 0, 1, 0, 0},
    {"switch(", 's', 0, 1, 0, 0},
    {"case(", 'c', 0, 1, 0, 0},
    {"default(", 'd', 0, 0, 0, 0},
    {"break;", 'b', 0, -1, 0, 0},
    {"continue;", 'o', 0, -1, 0, 0},
    {"Close(", 'x', 0, 0, 0, 0},
    {"function", 'f', 0, -1, 0, 0},
    {"return(", 'r', 0, 1, 0, 0},
    {"#include", 'g', 0, -1, 0, 0},
    {"for(", 'w', 0, 3, 0, 0},
    {"const", 'n', 0, -1, 0, 0},
    {"IsSysQuit(", 'g', 0, 1, 0, 0},
    {"Exit(", 'g', 0, 1, 0, 0},
    {"OnDisconn(", 'g', 0, 0, 0, 0},
    {"OnSysQuit(", 'g', 0, 0, 0, 0},
    {"Assert(", 'g', 0, 1, 0, 0},
    {"StartTimer(", 'g', 0, 2, 0, 0},
    {"StopTimer(", 'g', 0, 1, 0, 0},
    {"SelectLan(", 'g', 1, 1, 0, 0},
    {"SetSndDir(", 'g', 1, 3, 0, 0},
    {"SetBreak(", 'g', 1, 1, 0, 0},
    {"SetEndKey(", 'g', 1, 1, 0, 0},
    {"SetKeyTime(", 'g', 1, 1, 0, 0},
    {"SetTimeoutVoc(", 'g', 1, 1, 0, 0},
    {"SetNobkringAns(", 'g', 1, 1, 0, 0},
    {"SetVolume(", 'g', 1, 2, 0, 0},
    {"SetBusyPara(", 'g', 1, 3, 0, 0},
    {"SetRingbackPara(", 'g', 1, 3, 0, 0},
    {"SetSignalFreqPara(", 'g', 1, 3, 0, 0},
    {"SetSndExt(", 'g', 1, 1, 0, 0},
    {"SetPlayToFile(", 'g', 1, 1, 0, 0},
    {"SetDispKeys(", 'g', 1, 1, 0, 0},
    {"SetCallerId(", 'g', 1, 1, 0, 0},
    {"SetFirstCalleeId(", 'g', 1, 2, 0, 0},
    {"SetSubAddr(", 'g', 1, 2, 0, 0},
    {"SetCharge(", 'g', 1, 1, 0, 0},
    {"GetCurSndDir(", 'g', 1, 2, 0, 0},
    {"SetHangupCause(", 'g', 1, 1, 0, 0},
    {"SetCallType(", 'g', 1, 1, 0, 0},
    {"SetRecPos(", 'g', 1, 1, 0, 0},
    {"Type(", 'g', 2, 2, 0, 0},
    {"Int(", 'g', 2, 2, 0, 0},
    {"Float(", 'v', 2, 2, 0, 0},
    {"Str(", 'v', 2, 4, 0, 0},
    {"Strlen(", 'g', 2, 2, 0, 0},
    {"Substr(", 'v', 2, 4, 0, 0},
    {"Datetime(", 'g', 2, 5, 0, 0},
    {"GetTick(", 'g', 2, 1, 0, 0},
    {"AfterDaysDate(", 'g', 2, 3, 0, 0},
    {"Trim(", 'g', 2, 1, 0, 0},
    {"Asc(", 'g', 2, 3, 0, 0},
    {"Chr(", 'v', 2, 2, 0, 0},
    {"Replstr(", 'g', 2, 4, 0, 0},
    {"Repeatstr(", 'g', 2, 3, 0, 0},
    {"Strstr(", 'g', 2, 3, 0, 0},
    {"StrstrEx(", 'g', 2, 4, 0, 0},
    {"Strcmp(", 'g', 2, 4, 0, 0},
    {"Len(", 'g', 2, 2, 0, 0},
    {"GetMapItem(", 'g', 2, 4, 0, 0},
    {"Rand(", 'g', 2, 1, 0, 0},
    {"AnlyStr(", 'g', 2, 3, 0, 0},
    {"Eval(", 'R', 2, 1, 0, 0},
    {"StrToUnicode(", 'g', 2, 3, 0, 0},
    {"UnicodeToStr(", 'g', 2, 3, 0, 0},
    {"Hex(", 'g', 2, 3, 0, 0},
    {"Upper(", 'g', 2, 1, 0, 0},
    {"Lower(", 'g', 2, 1, 0, 0},
    {"Time(", 'g', 2, 0, 0, 0},
    {"GetDateStr(", 'g', 2, 4, 0, 0},
    {"MakeTime(", 'g', 2, 6, 0, 0},
    {"Ereg(", 'g', 2, 4, 0, 0},
    {"EregRepl(", 'g', 2, 4, 0, 0},
    {"EregSplit(", 'g', 2, 3, 0, 0},
    {"DbOpen(", 'g', 3, 6, 0, 0},
    {"DbExec(", 'g', 3, 2, 0, 0},
    {"DbRows(", 'g', 3, 2, 0, 0},
    {"DbGetField(", 'g', 3, 4, 0, 0},
    {"DbSetField(", 'g', 3, 4, 0, 0},
    {"DbClose(", 'g', 3, 1, 0, 0},
    {"DbCloseAll(", 'g', 3, 0, 0, 0},
    {"DbSetDebug(", 'g', 3, 2, 0, 0},
    {"DbExecMap(", 'g', 3, 5, 0, 0},
    {"LoadVocFile(", 'g', 4, 2, 0, 0},
    {"UnloadVocFile(", 'g', 4, 2, 0, 0},
    {"Play(", 'g', 4, 1, 0, 0},
    {"Record(", 'g', 4, 2, 0, 0},
    {"WaitRing(", 'g', 4, 1, 0, 0},
    {"IsRings(", 'g', 4, 1, 0, 0},
    {"IsRinging(", 'g', 4, 2, 0, 0},
    {"Answer(", 'g', 4, 1, 0, 0},
    {"GetKeys(", 'g', 4, 3, 0, 0},
    {"SetKeys(", 'g', 4, 1, 0, 0},
    {"SetStarToPoint(", 'g', 4, 1, 0, 0},
    {"OutCall(", 'g', 4, 1, 0, 0},
    {"CheckDial(", 'g', 4, 0, 0, 0},
    {"Dial(", 'g', 4, 1, 0, 0},
    {"SetTones(", 'g', 4, 10, 0, 0},
    {"ClearTones(", 'g', 4, 0, 0, 0},
    {"SetDialOn(", 'g', 4, 2, 0, 0},
    {"SetDialFailedTo(", 'g', 4, 1, 0, 0},
    {"Hangup(", 'g', 4, 0, 0, 0},
    {"SipGetDestAddr(", 'g', 4, 2, 0, 0},
    {"SipGetAccAddr(", 'g', 4, 4, 0, 0},
    {"SipGetPeerMsg(", 'g', 4, 2, 0, 0},
    {"SipSetDialRoute(", 'g', 4, 2, 0, 0},
    {"SipSetRtpAddr(", 'g', 4, 3, 0, 0},
    {"SipGetRtpCount(", 'g', 4, 2, 0, 0},
    {"SetOnSipGetAccPwd(", 'g', 4, 1, 0, 0},
    {"SetOnSipGetAccPwdIp(", 'g', 4, 1, 0, 0},
    {"SetOnSipRegisterNotify(", 'g', 4, 1, 0, 0},
    {"ImSend(", 'g', 4, 3, 0, 0},
    {"ImTest(", 'g', 4, 0, 0, 0},
    {"ImRead(", 'g', 4, 4, 0, 0},
    {"ImRecv(", 'g', 4, 2, 0, 0},
    {"ImMsgGetField(", 'v', 4, 3, 0, 0},
    {"ImMakeAns(", 'g', 4, 6, 0, 0},
    {"ImMsgFree(", 'g', 4, 1, 0, 0},
    {"ImMakeReq(", 'g', 4, 9, 0, 0},
    {"ImFileSend(", 'g', 4, 6, 0, 0},
    {"ImFileRecv(", 'g', 4, 9, 0, 0},
    {"ImFileCheck(", 'g', 4, 3, 0, 0},
    {"ImFileEnd(", 'g', 4, 1, 0, 0},
    {"ImFileProcAnswer(", 'g', 4, 1, 0, 0},
    {"JoinConf(", 'g', 4, 2, 0, 0},
    {"ExitConf(", 'g', 4, 0, 0, 0},
    {"GetConfNum(", 'g', 4, 2, 0, 0},
    {"IsInConf(", 'g', 4, 3, 0, 0},
    {"RecConf(", 'g', 4, 2, 0, 0},
    {"RecConfCh(", 'g', 4, 3, 0, 0},
    {"PlayConf(", 'g', 4, 3, 0, 0},
    {"SipProxyRecv(", 'g', 4, 4, 0, 0},
    {"SipProxyGetField(", 'v', 8, 3, 0, 0},
    {"SipProxyAddField(", 'g', 4, 4, 0, 0},
    {"SipProxyRemoveField(", 'g', 4, 2, 0, 0},
    {"SipProxySend(", 'g', 4, 2, 0, 0},
    {"SipProxySendEx(", 'g', 4, 3, 0, 0},
    {"SipProxyDirAns(", 'g', 4, 3, 0, 0},
    {"SipProxySendKeepAlives(", 'g', 4, 2, 0, 0},
    {"SipUnregisterSpecUser(", 'g', 4, 1, 0, 0},
    {"PlayNumber(", 'g', 4, 2, 0, 0},
    {"TrimVocFile(", 'g', 4, 1, 0, 0},
    {"MixVocFile(", 'g', 4, 6, 0, 0},
    {"Sleep(", 'g', 4, 1, 0, 0},
    {"SetFaxLocalId(", 'g', 4, 1, 0, 0},
    {"GetFaxResource(", 'g', 4, 2, 0, 0},
    {"SendFax(", 'g', 4, 1, 0, 0},
    {"RecvFax(", 'g', 4, 1, 0, 0},
    {"Txt2FaxFile(", 'g', 4, 3, 0, 0},
    {"StartLoopPlay(", 'g', 4, 1, 0, 0},
    {"ReLoopPlay(", 'g', 4, 0, 0, 0},
    {"Stop(", 'g', 4, 0, 0, 0},
    {"PcPlay(", 'g', 4, 2, 0, 0},
    {"ClearKeys(", 'g', 4, 0, 0, 0},
    {"KeysLen(", 'g', 4, 1, 0, 0},
    {"IsPcPlayEnd(", 'g', 4, 1, 0, 0},
    {"SetTtsPara(", 'g', 4, 3, 0, 0},
    {"TxtSpeak(", 'g', 4, 3, 0, 0},
    {"PcTxtSpeak(", 'g', 4, 3, 0, 0},
    {"TxtSpeakToFile(", 'g', 4, 4, 0, 0},
    {"EnableLineSpeaker(", 'g', 4, 1, 0, 0},
    {"OpenLine(", 'g', 4, 0, 0, 0},
    {"CloseLine(", 'g', 4, 0, 0, 0},
    {"StartRecord(", 'g', 4, 2, 0, 0},
    {"GetCallerId(", 'g', 4, 1, 0, 0},
    {"GetCalleeId(", 'g', 4, 1, 0, 0},
    {"GetFirstCalleeId(", 'g', 4, 1, 0, 0},
    {"LinkTo(", 'g', 4, 2, 0, 0},
    {"ListenTo(", 'g', 4, 2, 0, 0},
    {"UnlinkTo(", 'g', 4, 2, 0, 0},
    {"UnlinkAll(", 'g', 4, 0, 0, 0},
    {"GetLinkList(", 'g', 4, 3, 0, 0},
    {"MakeRing(", 'g', 4, 1, 0, 0},
    {"GetHookState(", 'g', 4, 0, 0, 0},
    {"TransferTo(", 'g', 4, 1, 0, 0},
    {"TcpOpen(", 'g', 5, 4, 0, 0},
    {"TcpClose(", 'g', 5, 1, 0, 0},
    {"TcpCloseAll(", 'g', 5, 0, 0, 0},
    {"TcpWrite(", 'g', 5, 4, 0, 0},
    {"TcpTest(", 'g', 5, 2, 0, 0},
    {"TcpRead(", 'g', 5, 3, 0, 0},
    {"Http(", 'g', 5, 6, 0, 0},
    {"HttpServerOpen(", 'g', 5, 1, 0, 0},
    {"HttpServerRecv(", 'g', 5, 4, 0, 0},
    {"HttpServerSend(", 'g', 5, 3, 0, 0},
    {"HttpServerClose(", 'g', 5, 1, 0, 0},
    {"TcpServer(", 'g', 5, 3, 0, 0},
    {"TcpAccept(", 'g', 5, 3, 0, 0},
    {"IntToNetstr(", 'g', 5, 3, 0, 0},
    {"NetstrToInt(", 'g', 5, 4, 0, 0},
    {"UdpOpen(", 'g', 5, 1, 0, 0},
    {"UdpClose(", 'g', 5, 1, 0, 0},
    {"UdpSend(", 'g', 5, 4, 0, 0},
    {"UdpRecv(", 'g', 5, 4, 0, 0},
    {"UdpTest(", 'g', 5, 1, 0, 0},
    {"PcGetKeys(", 'g', 6, 3, 0, 0},
    {"PcPlayNumber(", 'g', 6, 2, 0, 0},
    {"DispInfo(", 'g', 6, 2, 0, 0},
    {"SetDispColor(", 'g', 6, 2, 0, 0},
    {"PcSetKeys(", 'g', 6, 2, 0, 0},
    {"TextFileAppend(", 'g', 7, 3, 0, 0},
    {"TextFileClose(", 'g', 7, 1, 0, 0},
    {"FileMove(", 'g', 7, 2, 0, 0},
    {"FileCopy(", 'g', 7, 2, 0, 0},
    {"FileLenTime(", 'g', 7, 3, 0, 0},
    {"IsDirExist(", 'g', 7, 2, 0, 0},
    {"MakeDir(", 'g', 7, 1, 0, 0},
    {"RemoveDir(", 'g', 7, 1, 0, 0},
    {"GetCurWorkDir(", 'g', 7, 1, 0, 0},
    {"SetCurWorkDir(", 'g', 7, 1, 0, 0},
    {"Exec(", 'g', 7, 3, 0, 0},
    {"DllLoad(", 'g', 7, 2, 0, 0},
    {"DllFunction(", 'g', 7, 3, 0, 0},
    {"DllFree(", 'g', 7, 1, 0, 0},
    {"DllFreeAll(", 'g', 7, 0, 0, 0},
    {"RunNvs(", 'g', 7, 1, 0, 0},
    {"SetRunNvsEnvt(", 'g', 7, 1, 0, 0},
    {"RunLine(", 'g', 7, 1, 0, 0},
    {"FileOpen(", 'g', 7, 3, 0, 0},
    {"FileClose(", 'g', 7, 1, 0, 0},
    {"FileCloseAll(", 'g', 7, 0, 0, 0},
    {"FileRead(", 'g', 7, 3, 0, 0},
    {"FileReadLine(", 'g', 7, 2, 0, 0},
    {"FileReadLines(", 'g', 7, 2, 0, 0},
    {"FileMapLines(", 'g', 7, 2, 0, 0},
    {"FileSeek(", 'g', 7, 2, 0, 0},
    {"FileWrite(", 'g', 7, 2, 0, 0},
    {"GetDiskSpace(", 'g', 7, 3, 0, 0},
    {"GetMemInfo(", 'g', 7, 4, 0, 0},
    {"GetFileList(", 'g', 7, 4, 0, 0},
    {"SendMsg(", 'g', 8, 4, 0, 0},
    {"RecvMsg(", 'g', 8, 7, 0, 0},
    {"RecvMsgForType(", 'g', 8, 7, 0, 0},
    {"RecvMsgForField(", 'g', 8, 9, 0, 0},
    {"RecvMsgFor2Field(", 'g', 8, 12, 0, 0},
    {"ClearMsg(", 'g', 8, 2, 0, 0},
    {"ClearMsgFrom(", 'g', 8, 3, 0, 0},
    {"ClearMsgForType(", 'g', 8, 3, 0, 0},
    {"ClearMsgForField(", 'g', 8, 4, 0, 0},
    {"GetMsgNum(", 'g', 8, 3, 0, 0},
    {"GetMsgNumForType(", 'g', 8, 4, 0, 0},
    {"GetMsgNumForField(", 'g', 8, 5, 0, 0},
    {"SetMsgField(", 'g', 8, 2, 0, 0},
    {"GetMsgField(", 'g', 8, 2, 0, 0},
    {"GetMsgFieldVal(", 'v', 8, 1, 0, 0},
    {"CountMsg(", 'g', 8, 4, 0, 0},
    {"ReadMsg(", 'g', 8, 6, 0, 0},
    {"ReadMsgFor(", 'g', 8, 6, 0, 0},
    {"WriteMsg(", 'g', 8, 6, 0, 0},
    {"SetMsgOrderBy(", 'g', 8, 4, 0, 0},
    {"AcdListSend(", 'g', 8, 2, 0, 0},
    {"AcdListRead(", 'g', 8, 0, 0, 0},
    {"AcdListWrite(", 'g', 8, 4, 0, 0},
    {"AcdListRecv(", 'g', 8, 2, 0, 0},
    {"AcdListClear(", 'g', 8, 2, 0, 0},
    {"AcdListNum(", 'g', 8, 1, 0, 0},
    {"GetShareMem(", 'g', 9, 3, 0, 0},
    {"SetShareMem(", 'g', 9, 3, 0, 0},
    {"ClearShareMem(", 'g', 9, 1, 0, 0},
    {"IncShareMem(", 'g', 9, 4, 0, 0},
    {"DecShareMem(", 'g', 9, 4, 0, 0},
    {"FindShareMem(", 'g', 9, 3, 0, 0},
    {"AccShareMem(", 'g', 9, 4, 0, 0},
    {"InterLineCall(", 'g', 9, 4, 0, 0},
    {"InterLineServer(", 'g', 9, 1, 0, 0},
    {"GetSysInfo(", 'g', 7, 1, 0, 0},
    {"GetSysInfoVal(", 'g', 7, 2, 0, 0},
    {"Print(", 'g', 7, 1, 0, 0},
    {"SetPrintTo(", 'g', 7, 1, 0, 0},
    {"TspToNvs(", 'g', 7, 3, 0, 0},
    {"SetMaxTalkTime(", 'g', 7, 1, 0, 0},
    {"GetSigRawData(", 'g', 4, 1, 0, 0},
    {"SetSigRawData(", 'g', 4, 2, 0, 0},
    {"SetSigPara(", 'g', 4, 2, 0, 0},
    {"SipGetAccStat(", 'g', 4, 1, 0, 0},
    {"SendFskMsg(", 'g', 4, 3, 0, 0},
    {"RecvFskMsg(", 'g', 4, 3, 0, 0},
};

// Taken from the list itself, so a row added to kSpecs reaches the array, the lookup bound and the
// size check without another edit. A row inserted before "SelectLan(" also shifts the fixed
// positions, which the name checks below then reject.
constexpr size_t kRowCount = std::size(kSpecs);

// The rows with their name lengths and positions, built at compile time; a
// name too long for its row does not compile.
constexpr std::array<TagKeywordRow, kRowCount> BuildRows() {
  std::array<TagKeywordRow, kRowCount> rows{};
  for (size_t i = 0; i < kRowCount; ++i) {
    TagKeywordRow& row = rows[i];
    // The copy brings in the zero placeholders of the last two fields, so it has to come before
    // they are filled. Row 1, "if(", ends up with nameLen 3 and position 1.
    row = kSpecs[i];
    std::string_view name = row.name;
    // A name without room for its terminator fails to compile here.
    if (name.empty() || name.size() >= sizeof row.name) throw "keyword name does not fit its row";
    row.nameLen = static_cast<int32_t>(name.size());
    row.position = static_cast<int16_t>(i);
  }
  return rows;
}

// Being constexpr, this forces BuildRows to run in the compiler, which turns its throw into a
// build error instead of an exception at start-up. The array has static storage, so pointers into
// it do not expire.
constexpr std::array<TagKeywordRow, kRowCount> kRows = BuildRows();

// The string_view makes this a comparison of characters; comparing the array with a literal
// directly would compare addresses. The whole name must agree, including a trailing parenthesis or
// semicolon.
constexpr bool RowIs(KeywordPos pos, std::string_view name) { return std::string_view(kRows[pos].name) == name; }

// The compiler and the interpreter name these rows by position.
static_assert(RowIs(kRowElseIf, "else if(") && RowIs(kRowIf, "if(") && RowIs(kRowElse, "else") &&
              RowIs(kRowOpen, "{") && RowIs(kRowClose, "}") && RowIs(kRowWhile, "while(") &&
              RowIs(kRowSwitch, "switch(") && RowIs(kRowCase, "case(") && RowIs(kRowDefault, "default(") &&
              RowIs(kRowBreak, "break;") && RowIs(kRowContinue, "continue;") && RowIs(kRowCloseHandler, "Close(") &&
              RowIs(kRowFunction, "function") && RowIs(kRowReturn, "return(") && RowIs(kRowInclude, "#include") &&
              RowIs(kRowFor, "for(") && RowIs(kRowConst, "const") && RowIs(kRowIsSysQuit, "IsSysQuit(") &&
              RowIs(kRowExit, "Exit(") && RowIs(kRowOnDisconn, "OnDisconn(") && RowIs(kRowOnSysQuit, "OnSysQuit(") &&
              RowIs(kRowAssert, "Assert(") && RowIs(kRowStartTimer, "StartTimer(") &&
              RowIs(kRowStopTimer, "StopTimer(") && RowIs(kRowFirstBuiltin, "SelectLan("));
// Keeps each position a valid index into a table of kMaxKeywordRows slots, and well inside the
// int16_t that stores it.
static_assert(kRowCount <= size_t{kMaxKeywordRows});

// '#' may only open a word, which is what lets "#include" through. The explicit ASCII ranges keep
// the test independent of the locale and refuse the bytes of multibyte characters.
bool IsWordStart(char c) {
  return c == '_' || c == '#' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Digits are accepted only after the first character, as "Txt2FaxFile(" and "RecvMsgFor2Field("
// need.
bool IsWordChar(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// The local static is constructed once even when several threads make the first call together, and
// is handed out as const.
const TagKeyword& TagKeyword::Table() {
  static const TagKeyword table;
  return table;
}

// Borrows the static array, so there is nothing to free and construction costs only two
// assignments.
TagKeyword::TagKeyword() : rows_(kRows.data()), count_(static_cast<int32_t>(kRowCount)) {}

// Finds a row by linear search over the complete name, case included. A key that is merely the
// beginning of a name does not match: "Play" finds nothing, "Play(" finds its row.
const TagKeywordRow* TagKeyword::Match(std::string_view key) const {
  if (key.empty()) return nullptr;
  for (int i = 0; i < count_; ++i) {
    // Comparing the stored length first rejects most rows without looking at their characters.
    if (static_cast<size_t>(rows_[i].nameLen) == key.size() && key == rows_[i].name) return &rows_[i];
  }
  return nullptr;
}

// Collects blank-separated words until an opening parenthesis, semicolon, quote, '<', line end or
// end of text, then joins them into a key spelled as in the table. For "if (a > 1)" the words are
// "if" and "(", the key is "if(" and consumed is 4. That differs from the row's nameLen of 3, so a
// caller looking for the arguments must go by consumed.
const TagKeywordRow* TagKeyword::Recognise(std::string_view text, int* consumed) const {
  std::vector<std::string> words;
  std::string word;
  size_t i = 0;
  // Every return goes through here. Because i is captured by reference, consumed gets the scan
  // position at the moment of leaving, also when no row is found; a null consumed is allowed.
  auto done = [&](const TagKeywordRow* row) {
    if (consumed) *consumed = static_cast<int>(i);
    return row;
  };
  // Runs one step past the end so that the '\0' supplied there closes a last word; without it a
  // bare "else" would never reach the word list.
  for (; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : '\0';
    // The scan stops on the quote or '<' without consuming it, so the file name is left whole for
    // the caller: "#include<a>" gives consumed 8.
    if (c == '<' || c == '"') {
      // The word before the quote still counts: #include"file" and #include<file>.
      if (!word.empty()) words.push_back(std::move(word));
      break;
    }
    if (c == ' ' || c == '\t' || c == '\0' || c == '\r' || c == '\n') {
      if (!word.empty()) {
        // These two are decided as soon as the first word is complete, leaving the declared name
        // unread. Otherwise "const a = 1" would run on to '=' and be refused as no keyword.
        if (words.empty() && word == "const") return done(&rows_[kRowConst]);
        if (words.empty() && word == "function") return done(&rows_[kRowFunction]);
        words.push_back(std::move(word));
        // A moved-from string has unspecified contents, so it must be emptied before the next word
        // is collected.
        word.clear();
      }
      // Blanks only separate words, while a line end or the end of the text finishes the scan.
      if (c == '\0' || c == '\r' || c == '\n') break;
      continue;
    }
    if (c == '(' || c == ';') {
      // The sign joins the word directly before it, or becomes a word of its own after a blank:
      // "Play(" is one word, "break ;" is two.
      word += c;
      words.push_back(std::move(word));
      // The break skips the loop's own increment, so the sign is counted as consumed here.
      ++i;
      break;
    }
    // A brace needs no key lookup. It is counted as consumed, so "  }" gives 3.
    if (c == '{' || c == '}') {
      ++i;
      return done(&rows_[c == '{' ? kRowOpen : kRowClose]);
    }
    // Any other character means the text does not open with a keyword. "x = 1" ends here at '='
    // with consumed 2.
    if (word.empty() ? !IsWordStart(c) : !IsWordChar(c)) return done(nullptr);
    word += c;
  }
  std::string key;
  size_t n = words.size();
  // Tested first because "else if" is the only table name with a blank inside. "else  if (" yields
  // three words and "else if(" yields two, and both become the key "else if(".
  if (n > 1 && words[0] == "else") {
    key = "else " + words[1];
    if (n == 3 && words[2] == "(") key += words[2];
  } else if (n == 2 && (words[1] == "(" || words[1] == ";")) {
    // Closes the gap before the sign, so "break ;" is looked up as "break;".
    key = words[0] + words[1];
  } else if (n > 0) {
    // Otherwise the first word alone decides, as for "#include" or a lone "else".
    key = words[0];
  }
  // Blank text leaves the key empty, for which Match returns nullptr.
  return done(Match(key));
}

// Starting at kRowFirstBuiltin hides the statement rows: "Exit(", at position 18, is not found
// here although Position returns 18 for it. The name must include its parenthesis.
const TagKeywordRow* TagKeyword::FindBuiltin(std::string_view nameWithParen) const {
  for (int i = kRowFirstBuiltin; i < count_; ++i) {
    if (nameWithParen == rows_[i].name) return &rows_[i];
  }
  return nullptr;
}

int TagKeyword::Position(std::string_view name) const {
  // Searches the whole table, so statement keywords have positions too.
  const TagKeywordRow* row = Match(name);
  return row ? row->position : -1;
}

}  // namespace vz
