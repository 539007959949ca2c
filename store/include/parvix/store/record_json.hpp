#pragma once
// JSON of the store's write-only records (those with `write_json` alone) and
// of lists of them.
#include <string>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::store {

template <class T>
core::json::Ordered record_json(const T& record) {
  core::json::ObjectWriter w;
  record.write_json(w);
  return w.take();
}

template <class T>
core::json::Ordered record_json(const std::vector<T>& records) {
  auto out = core::json::Ordered::array();
  for (const auto& r : records) out.push_back(record_json(r));
  return out;
}

// The compact text of a record or a list of records.
template <class T>
std::string record_text(const T& record) {
  return core::json::dump_compact(record_json(record));
}

}  // namespace parvix::store
