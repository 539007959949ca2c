#pragma once
// Small documents built in memory for extraction tests: a one-page PDF and a
// Word file around a given document part.
#include <string>
#include <string_view>
#include <vector>

namespace parvix::testing {

// A valid one-page PDF whose page shows each line (ASCII) in Helvetica.
std::string minimal_pdf(const std::vector<std::string>& lines);

// A ZIP archive of stored entries (name, bytes), in order.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries);

// A .docx whose "word/document.xml" is `document_xml`.
std::string minimal_docx(std::string_view document_xml);

}  // namespace parvix::testing
