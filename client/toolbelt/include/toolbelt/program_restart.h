// Starting the running program again, after an update or when a session
// has to begin anew. Only the file this process was started from is
// started, detached, with no shell and no arguments, and only while that
// path still holds the running file (same device and inode): a file put at
// the program's path since the start is never run. The path is resolved
// when the plug-in loads, at the program's start. A process starts at most
// one new instance, however often and from wherever it asks. Any thread.
#pragma once

namespace nuvex::orvo::client {

// True when the new instance was started, by this call or an earlier one.
bool restartRunningProgram();

}  // namespace nuvex::orvo::client
