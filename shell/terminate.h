#pragma once
// Ending Varo from outside: SIGTERM, SIGINT and SIGHUP end the program at once, without the
// closing question, also while a modal dialog or a menu is open. The signal only writes a
// byte into a pipe; the GUI thread reads it, closes every dialog and ends every event loop,
// and the normal shut-down (state file writes) follows.
bool TerminateRequested();
// What a signal leads to (on the GUI thread).
void RequestTerminate();
// Installs the three handlers (once; needs the application object). False when the pipe
// could not be made.
bool InstallTerminationSignals();
// Tests: forget an earlier request.
void ResetTerminateRequest();
