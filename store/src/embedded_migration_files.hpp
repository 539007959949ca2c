#pragma once
// The migration files as the build embedded them (see cmake/embed_migrations.cmake).
#include <cstddef>
#include <cstdint>
#include <span>

namespace parvix::store::detail {

struct EmbeddedMigrationFile {
  const char* file_name;  // <version>_<description>.sql
  const char* sql;
  std::size_t sql_size;
  std::int64_t modified_at;  // Unix seconds; 0 when unknown
};

// In ascending file-name order, which is ascending version order.
std::span<const EmbeddedMigrationFile> embedded_migration_files();

}  // namespace parvix::store::detail
