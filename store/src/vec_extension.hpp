#pragma once
#include <sqlite3.h>

namespace parvix::store::detail {

// Loads the sqlite-vec extension (the `vec0` module) into a new connection.
// Extension loading is switched on only around the load. When the extension
// cannot be found or registered, one warning is logged per process and later
// connections go without it: only statements on `vec0` tables then fail.
void load_vec_extension(sqlite3* db);

}  // namespace parvix::store::detail
