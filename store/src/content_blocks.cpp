// JSON of the chat answer's content blocks.
#include "parvix/store/content_blocks.hpp"

namespace parvix::store::types::chat {

namespace {
enum class BlockTag { Text, List, SectionHeading, Table, MetricCard, StatusIndicator };
}  // namespace

}  // namespace parvix::store::types::chat

namespace parvix::core::json {
template <>
struct EnumTable<store::types::chat::BlockTag> {
  using T = store::types::chat::BlockTag;
  static constexpr std::string_view name = "ContentBlock";
  static constexpr std::array<EnumEntry<T>, 6> entries{{
      {T::Text, "text", "Text"},
      {T::List, "list", "List"},
      {T::SectionHeading, "section_heading", "SectionHeading"},
      {T::Table, "table", "Table"},
      {T::MetricCard, "metric_card", "MetricCard"},
      {T::StatusIndicator, "status_indicator", "StatusIndicator"},
  }};
};
}  // namespace parvix::core::json

namespace parvix::store::types::chat {

void ContentBlock::read_json(core::json::ObjectReader& r) {
  BlockTag tag{};
  // Tags are read as stored text reads them: only the plain string form.
  const auto* type = r.lookup("type");
  if (!r.ok()) return;
  if (!type) {
    r.set_error("missing field `type`");
    return;
  }
  if (!type->is_string()) {
    r.set_error(core::json::invalid_type(*type, "variant identifier").error().text());
    return;
  }
  auto parsed = core::json::enum_from_word<BlockTag>(type->get_ref<const std::string&>());
  if (!parsed) {
    r.set_error(parsed.error().text());
    return;
  }
  tag = *parsed;
  switch (tag) {
    case BlockTag::Text: {
      Text b;
      r.required("body", b.body);
      value = std::move(b);
      break;
    }
    case BlockTag::List: {
      List b;
      r.required("items", b.items).required("ordered", b.ordered);
      value = std::move(b);
      break;
    }
    case BlockTag::SectionHeading: {
      SectionHeading b;
      r.required("text", b.text).optional("level", b.level);
      value = std::move(b);
      break;
    }
    case BlockTag::Table: {
      Table b;
      r.required("headers", b.headers).required("rows", b.rows).optional("cell_tones", b.cell_tones);
      value = std::move(b);
      break;
    }
    case BlockTag::MetricCard: {
      MetricCard b;
      r.required("label", b.label).required("value", b.value).optional("trend", b.trend).optional("color", b.color);
      value = std::move(b);
      break;
    }
    case BlockTag::StatusIndicator: {
      StatusIndicator b;
      r.required("status", b.status).required("label", b.label).optional("text", b.text);
      value = std::move(b);
      break;
    }
  }
}

void ContentBlock::write_json(core::json::ObjectWriter& w) const {
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, Text>) {
          w.field("type", std::string("text")).field("body", b.body);
        } else if constexpr (std::is_same_v<B, List>) {
          w.field("type", std::string("list")).field("items", b.items).field("ordered", b.ordered);
        } else if constexpr (std::is_same_v<B, SectionHeading>) {
          w.field("type", std::string("section_heading")).field("text", b.text).field_if("level", b.level);
        } else if constexpr (std::is_same_v<B, Table>) {
          w.field("type", std::string("table"))
              .field("headers", b.headers)
              .field("rows", b.rows)
              .field_if("cell_tones", b.cell_tones);
        } else if constexpr (std::is_same_v<B, MetricCard>) {
          w.field("type", std::string("metric_card"))
              .field("label", b.label)
              .field("value", b.value)
              .field("trend", b.trend)
              .field_if("color", b.color);
        } else {
          w.field("type", std::string("status_indicator"))
              .field("status", b.status)
              .field("label", b.label)
              .field("text", b.text);
        }
      },
      value);
}

core::CoreResult<std::vector<ContentBlock>> content_blocks_from_text(std::string_view text) {
  return core::json::from_text<std::vector<ContentBlock>>(text);
}

std::string content_blocks_to_text(const std::vector<ContentBlock>& blocks) { return core::json::to_compact(blocks); }

}  // namespace parvix::store::types::chat
