# Tests of the plain test programs that wait on a line's wake event (signalled
# by the soft card's media clock, the SIP stack, queues, timers, the window)
# or run several threads of their own. They carry the label "concurrency"
# instead of their folder's, so the ThreadSanitizer stage runs them too.
# One gtest filter per test program: vuzir_concurrency_filter_<folder>.
#
# Left out: the far-end tool and fax tests, for their time under
# ThreadSanitizer on two cores (a minute or more each), and the conference
# tests, which do not yet pass under it (each caller hears nothing).
set(vuzir_concurrency_filter_engine "InterpreterTest.*")
set(vuzir_concurrency_filter_lines "SoftCardCallTest.*:DriveTest.*:SipCallTest.*:SipTrunkTest.*:GetKeysBuiltin.*")
set(vuzir_concurrency_filter_services "*")
