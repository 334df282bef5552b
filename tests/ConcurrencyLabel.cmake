# Tests of the plain test programs that wait on a line's wake event (signalled
# by the soft card's media clock, the SIP stack, queues, timers, the window)
# or run several threads of their own. They carry the label "concurrency"
# instead of their folder's, so the ThreadSanitizer stage runs them too.
# One gtest filter per test program: vuzir_concurrency_filter_<folder>.
# The script timers' alarm thread in the calm-run tests.
set(vuzir_concurrency_filter_engine "InterpreterTest.*:CalmRunScript.Timer*:CalmRunTimerLine.*")
set(vuzir_concurrency_filter_lines "SoftCardCallTest.*:DriveTest.*:SipCallTest.*:SipTrunkTest.*:GetKeysBuiltin.*")
set(vuzir_concurrency_filter_services "*")
# Conferences and links (lines on their own threads heard through the media
# clock), the far end over SIP, a second SIP span, RTP sessions.
string(APPEND vuzir_concurrency_filter_lines ":CardLinesTest.*:Conferences/LinkModes.*:BothTransports/FarEndSipTest.*"
       ":FarEndToolAloneTest.*:SipTwoSpansTest.*:RtpSessionTest.*:WaitCpuHeadroom.*")
# The far-end tool's program against a card of the test's own, fax calls over
# the soft card (the fax engine keeps the media clock's beat), a line speaking
# on the PC sound device, and a busy thread's measured time.
string(APPEND vuzir_concurrency_filter_lines ":FarEndToolTest.*:FarEndRefusesTest.*:FarEndSipOptionsTest.*"
       ":SoftCardFaxTest.*:SoftCardTxt2FaxTest.*:SpeechBuiltins.AVirtualLineSpeaksOnThePcSoundDevice:ProcessCpuMs.*")
# Threads of the platform's own thread class.
set(vuzir_concurrency_filter_platform "TagThread.*")
# The PC player's thread, the wave player's and recorder's threads, child
# processes, the database pool's waiters, sockets and HTTP between threads.
set(vuzir_concurrency_filter_media "PcPlayerTest.*:SystemSpeech.SpeaksOnThePcSoundDeviceUntilDone:WavePlayTest.*:WaveRecordTest.*")
set(vuzir_concurrency_filter_sys "Exec.*:ChildProcess.*")
set(vuzir_concurrency_filter_data "DbPoolTest.*")
set(vuzir_concurrency_filter_net "HttpClient.*:HttpServerTest.*:Tcp.*:Udp.*")
# The script runner's signal watch, the remote-control server, the run
# log's writers, and the platform program end to end: start, reload, stop and
# a runaway script, the demo on virtual and card lines, the metrics and
# monitor servers, the web page example, faulted lines, and the faults of
# disk, files and sound server.
string(CONCAT vuzir_concurrency_filter_app "VuzirRun.*:RemoteCtrl.*:TagWriteLog.*:ServiceNotify.*:HeadlessEndToEnd.*"
       ":DemoCardLinesTest.*:DemoTest.*:MetricsEndToEnd.*:MonitorEndToEnd.*:WebPageExample.*:FaultedLineEndToEnd.*"
       ":FaultsTest.*")
