#pragma once
// Microsoft Graph messages into raw mail, and the entity decoding both
// normalisations share.
#include <optional>
#include <string>
#include <string_view>

#include "parvix/connectors/graph/types.hpp"
#include "parvix/pipelines/pipeline_types.hpp"

namespace parvix::pipelines::ingestion::graph {

using connectors::graph::GraphMessage;

EmailRaw graph_message_to_email_raw(GraphMessage message, MailDirection direction, std::string_view source);

// The body as text: HTML converted (tags stripped if it cannot be parsed),
// other content entity-decoded, else the preview; never blank.
std::optional<std::string> decode_graph_body_text(const GraphMessage& message);

// "&nbsp;", "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;", replaced in that
// order one after the other; nothing else, no trimming.
std::string decode_html_entities(std::string_view text);

}  // namespace parvix::pipelines::ingestion::graph
