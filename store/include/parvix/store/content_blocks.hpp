#pragma once
// The structured blocks of a chat answer (headings, lists, tables, KPI cards,
// status badges) with their one JSON reader and writer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::store::types::chat {

struct ContentBlock {
  struct Text {
    std::string body;
    bool operator==(const Text&) const = default;
  };
  struct List {
    std::vector<std::string> items;
    bool ordered = false;
    bool operator==(const List&) const = default;
  };
  struct SectionHeading {
    std::string text;
    std::optional<std::uint8_t> level;
    bool operator==(const SectionHeading&) const = default;
  };
  struct Table {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    std::optional<std::vector<std::vector<std::string>>> cell_tones;
    bool operator==(const Table&) const = default;
  };
  struct MetricCard {
    std::string label;
    std::string value;
    std::optional<std::string> trend;
    std::optional<std::string> color;
    bool operator==(const MetricCard&) const = default;
  };
  struct StatusIndicator {
    std::string status;
    std::string label;
    std::optional<std::string> text;
    bool operator==(const StatusIndicator&) const = default;
  };

  std::variant<Text, List, SectionHeading, Table, MetricCard, StatusIndicator> value;

  static constexpr std::string_view json_name = "ContentBlock";
  static constexpr bool json_array_form = true;  // [tag, fields…]
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ContentBlock&) const = default;
};

// A text holding one JSON array of blocks; the first bad block fails it all.
core::CoreResult<std::vector<ContentBlock>> content_blocks_from_text(std::string_view text);
// The blocks as a compact JSON array.
std::string content_blocks_to_text(const std::vector<ContentBlock>& blocks);

}  // namespace parvix::store::types::chat
