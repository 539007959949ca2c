# Writes OUTPUT, a C++ source holding every migration file of MIGRATIONS_DIR in
# ascending file-name order: name, bytes and modification time (Unix seconds).
file(GLOB files RELATIVE ${MIGRATIONS_DIR} ${MIGRATIONS_DIR}/*.sql)
list(SORT files)

set(arrays "")
set(entries "")
set(index 0)
set(previous "")
foreach(name IN LISTS files)
  if(NOT name MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_[a-z0-9]+(_[a-z0-9]+)*\\.sql$")
    message(FATAL_ERROR "migration file name must be <14-digit version>_<description>.sql: ${name}")
  endif()
  string(SUBSTRING "${name}" 0 14 version)
  if(version STREQUAL previous)
    message(FATAL_ERROR "two migration files share the version ${version}")
  endif()
  set(previous "${version}")
  file(READ ${MIGRATIONS_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(TIMESTAMP ${MIGRATIONS_DIR}/${name} mtime "%s" UTC)
  if(mtime STREQUAL "")
    set(mtime 0)
  endif()
  string(APPEND arrays "const unsigned char kMigration${index}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"${name}\", reinterpret_cast<const char*>(kMigration${index}), ${size}, ${mtime}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from store/migrations at build time; do not edit.
#include \"embedded_migration_files.hpp\"

namespace parvix::store::detail {
namespace {
${arrays}
const EmbeddedMigrationFile kFiles[] = {
${entries}};
}  // namespace

std::span<const EmbeddedMigrationFile> embedded_migration_files() { return kFiles; }

}  // namespace parvix::store::detail
")

# Only rewrite when something changed, so an unchanged set causes no rebuild.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
