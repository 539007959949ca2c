#pragma once
// Random identifiers.
#include <string>

namespace parvix::core {

// A new random version-4 UUID in its 36-character lower-case hyphenated form.
std::string uuid_v4();

}  // namespace parvix::core
