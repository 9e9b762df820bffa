// An unnamed temporary file for a printout kept to be sent again (copies, a
// session's earlier printouts): nothing is left behind, whatever way the
// program ends.
#ifndef THORNKEEPER_DESTINATIONS_SPOOL_FILE_H_
#define THORNKEEPER_DESTINATIONS_SPOOL_FILE_H_

#include <string>

#include "base/failure.h"

namespace tk {

// What a spool is for, in its failures ("for its copies") and its name.
struct SpoolPurpose {
  const char* words;
  const char* name;
};
inline constexpr SpoolPurpose kCopiesSpool = {"for its copies", "copies"};
inline constexpr SpoolPurpose kSessionSpool = {"for the session's document", "session"};

// Throws Failure at `location` for errno: "`what` the printout `purpose`: ...".
[[noreturn]] void failSpool(Location location, const std::string& what, SpoolPurpose purpose);
// In TMPDIR, else /tmp, already unlinked. Throws Failure (kPrinterOpen).
int makeSpool(SpoolPurpose purpose);
// Appends all of `data`; throws Failure (kPrinterWrite).
void appendToSpool(int spool, const char* data, std::size_t size, SpoolPurpose purpose);

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_SPOOL_FILE_H_
