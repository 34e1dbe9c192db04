#pragma once

// SIGTERM, SIGINT and SIGHUP end the event loops the same way closing the window does,
// so a session logout or a kill still runs the normal shutdown (stop line, settings saved).
// Call once, after the application object exists.
void osQuitOnTerminationSignals();

// True once such a signal arrived; an event loop started later would never see it.
bool osTerminationRequested();
