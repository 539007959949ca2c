#pragma once
// Streamed exchanges with model servers over the core HTTP client: the request
// is sent on a reading thread, the call returns once the answer's status is
// known, and the body's pieces are handed to a stream reader only while the
// consumer asks for items. The client's connect time-out and whole-exchange
// time-out bound the stream too.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "parvix/ai/error.hpp"
#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"
#include "parvix/ai/stream_reader.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::ai {

// An HTTP client with the configuration's connect time-out and whole-request
// time-out (whole seconds); `Connection` when it cannot be built. Without
// `use_proxy` no proxy is ever used; loopback hosts never go through one anyway.
AiResult<std::shared_ptr<core::http::HttpClient>> make_provider_http_client(const LocalProviderConfig& config,
                                                                            bool use_proxy = true);

// The error for an answer whose status is outside 200 to 299, given its status
// and its body (none when the body could not be read).
using FailedStatusError = std::function<LocalAiError(int status, const std::optional<std::string>& body)>;

// Sends `request` (its body typed "application/json" unless it names a
// Content-Type) and opens a stream over its answer:
// - no answer (refused, time-out, transport failure): `Connection` with the client's error;
// - a status outside 200 to 299: `on_failed_status` when given, else `ApiError`
//   with the status and the start of the body (at most 400 bytes and "..."),
//   empty when the body cannot be read;
// - otherwise the stream; a failure while reading the body is its last item,
//   `Stream` with the client's error.
// `keep_alive` lives until the stream ends or is dropped.
AiResult<ChatStreamPtr> open_event_stream(std::shared_ptr<const core::http::HttpClient> client,
                                          core::http::Request request, stream::LineEventReader reader,
                                          std::shared_ptr<void> keep_alive = {},
                                          FailedStatusError on_failed_status = {});

}  // namespace parvix::ai
