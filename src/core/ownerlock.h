#pragma once

class QLockFile;

namespace zarvel {

// Takes a lock file that only its owner's death frees, never its age (a program runs for days, a
// pause is no crash). One thing more than QLockFile does with no stale time: a lock file that names
// no owner at all (empty or unreadable: its owner was killed between making it and writing its
// name) is taken over once it is `unnamedAfterMs` old; a younger one may be being written by a
// live owner just now. True when the lock is held; else `lock.error()` says why.
bool takeOwnerLock(QLockFile &lock, int unnamedAfterMs = 10000);

} // namespace zarvel
