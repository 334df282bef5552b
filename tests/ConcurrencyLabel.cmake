# Tests of the plain test programs that wait on a line's wake event (signalled
# by the soft card's media clock, the SIP stack, queues, timers, the window)
# or run several threads of their own. They carry the label "concurrency"
# instead of their folder's, so the ThreadSanitizer stage runs them too.
# One gtest filter per test program: vuzir_concurrency_filter_<folder>.
#
# Left out for their time under ThreadSanitizer (measured on a loaded
# two-core machine; they pass there and report no race): the far-end
# tool's program tests (FarEndToolTest, 6 tests, 67 s, the longest 37 s;
# FarEndRefusesTest 19 s; FarEndSipOptionsTest 16 s), the fax calls over the
# soft card (SoftCardFaxTest, 4 tests, 52 s; SoftCardTxt2FaxTest 46 s), and
# the application's end-to-end tests that run the demo or a runaway script
# in the platform program (DemoCardLinesTest and DemoTest, about two
# minutes each; HeadlessEndToEnd.ARunawayScriptRestartsAndTheOtherLinesRunOn,
# 44 s; FaultsTest, the metrics, monitor, web page and faulted-line runs,
# 8 to 20 s each).
set(vuzir_concurrency_filter_engine "InterpreterTest.*")
set(vuzir_concurrency_filter_lines "SoftCardCallTest.*:DriveTest.*:SipCallTest.*:SipTrunkTest.*:GetKeysBuiltin.*")
set(vuzir_concurrency_filter_services "*")
# Conferences and links (lines on their own threads heard through the media
# clock), the far end over SIP, a second SIP span, RTP sessions.
string(APPEND vuzir_concurrency_filter_lines ":CardLinesTest.*:Conferences/LinkModes.*:BothTransports/FarEndSipTest.*"
       ":FarEndToolAloneTest.*:SipTwoSpansTest.*:RtpSessionTest.*:WaitCpuHeadroom.*")
# The PC player's thread, child processes, the database pool's waiters,
# sockets and HTTP between threads.
set(vuzir_concurrency_filter_media "PcPlayerTest.*:SystemSpeech.SpeaksOnThePcSoundDeviceUntilDone")
set(vuzir_concurrency_filter_sys "Exec.*:ChildProcess.*")
set(vuzir_concurrency_filter_data "DbPoolTest.*")
set(vuzir_concurrency_filter_net "HttpClient.*:HttpServerTest.*:Tcp.*:Udp.*")
# The script runner's signal watch, the remote-control server, the run
# log's writers, and the platform program's start, reload and stop.
string(CONCAT vuzir_concurrency_filter_app "VuzirRun.*:RemoteCtrl.*:TagWriteLog.*:ServiceNotify.*"
       ":HeadlessEndToEnd.RunsReloadsOnSighupAndShutsDownInOrder:HeadlessEndToEnd.SecondStartIsRefusedAndQuitStopsTheFirst")
