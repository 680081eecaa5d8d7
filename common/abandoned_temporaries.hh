// The temporary files a replacement writes beside its target, named
// ".NAME.PID-TICK-ATTEMPT", and the removal of those whose writer is gone:
// a save that was killed before its rename leaves one for ever otherwise.
#pragma once

#include <string>

namespace daxi {

// ".NAME." in the target's directory: every temporary of target starts so.
std::string temporary_stem(const std::string& directory, const std::string& name);
std::string temporary_name(const std::string& stem, long long tick, int attempt);

// Removes target's temporaries whose writer is gone: the pid in the name is
// not a live process, and nobody holds the file's lock (a writer holds it
// from the moment it has the file, so a writer in another pid namespace is
// safe too). Anything else, or anything that is not a plain file, stays.
void remove_abandoned_temporaries(const std::string& directory, const std::string& name);

} // namespace daxi
