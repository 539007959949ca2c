#pragma once
// One named command call from a window, the descriptor of a registered command,
// and the templates that turn a typed C++ body into the glue that decodes its
// camelCase arguments, injects managed state and answers the call.
//
// A body is a plain function whose parameters say what it needs:
//   - State<T>              a managed state, looked up by type
//   - AppHandle&            the application handle
//   - CallingWindow         the window that sent the call
//   - std::optional<T>      an optional argument (absent or null: not given)
//   - anything else         a required argument, read with the strict JSON layer
// and which returns CommandResult<T> (T = void answers null). A command is
// declared once, with the body's parameter names in snake_case:
//   extern const CommandDescriptor cmd_list_tasks =
//       command<&list_tasks>("list_tasks", ExecutionKind::Async, {"state", "project_id", "filter"});
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "parvix/core/json.hpp"
#include "parvix/desktop/app_handle.hpp"

namespace parvix::desktop {

namespace json = core::json;

enum class ExecutionKind { Sync, Async };

// The error of a command body: one plain text that reaches the page unchanged.
template <class T>
using CommandResult = std::expected<T, std::string>;

inline std::unexpected<std::string> command_error(std::string text) {
  return std::unexpected(std::move(text));
}

// A raw byte payload, which the transports can deliver but no command accepts.
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<json::Value, BytesPayload>;

// One-shot answer of an invocation: exactly one resolve or reject. The text is
// the JSON text of the result, or of the error value (a JSON string for every
// program command). Transports make it safe to call from any thread.
class ReplyHandle {
 public:
  using Fn = std::function<void(bool ok, std::string json_text)>;
  ReplyHandle() = default;
  explicit ReplyHandle(Fn fn) : fn_(std::move(fn)) {}
  ReplyHandle(ReplyHandle&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
  ReplyHandle& operator=(ReplyHandle&& other) noexcept {
    if (this != &other) {
      drop();
      fn_ = std::exchange(other.fn_, nullptr);
    }
    return *this;
  }
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  // A call is never left without an answer, even when its invocation is dropped.
  ~ReplyHandle() { drop(); }

  void resolve(std::string json_text) { send(true, std::move(json_text)); }
  void reject(std::string json_text) { send(false, std::move(json_text)); }
  // Rejects with a plain error text, answered as its JSON string.
  void reject_text(std::string_view text);
  bool answered() const { return !fn_; }

 private:
  void drop() {
    if (fn_) send(false, "\"The command ended without an answer\"");
  }
  void send(bool ok, std::string text) {
    if (!fn_) return;
    auto fn = std::move(fn_);
    fn_ = nullptr;
    fn(ok, std::move(text));
  }
  Fn fn_;
};

// The permission entry a transport resolved for a built-in call; always empty
// for program commands.
struct AclEntry {
  std::string command;
  std::string window_label;
};

struct CommandInvocation {
  std::string name;
  Payload payload;
  // When the transport parsed the payload from text: the document it was
  // moved out of, which keeps the keys repeated inside the payload's objects
  // (and the values they replaced). Records that refuse a repeated key look
  // here.
  std::shared_ptr<const json::Document> parsed;
  CallingWindow window;
  AppHandle* app = nullptr;
  ReplyHandle reply;
  std::optional<AclEntry> acl;
};

enum class ParamKind { Argument, ManagedState, AppHandle, CallingWindow };

struct ParamInfo {
  std::string name;  // the body's parameter name
  std::string key;   // camelCase payload key (arguments only)
  ParamKind kind = ParamKind::Argument;
  bool required = true;
};

struct CommandDescriptor;
using Glue = void (*)(const CommandDescriptor&, CommandInvocation&&);

struct CommandDescriptor {
  std::string_view name;
  ExecutionKind kind = ExecutionKind::Async;
  std::vector<ParamInfo> params;
  Glue glue = nullptr;
  // False while the owning subsystem is not part of this build: the name
  // resolves and answers that it is not available, never a made-up result.
  bool built = true;
  // For commands not built yet: whether the payload would carry arguments.
  bool pending_takes_arguments = false;

  bool takes_arguments() const;
};

// "project_id" → "projectId"; one-word names stay as they are.
std::string camel_case_key(std::string_view snake);

// The dispatch texts of a failed decoding.
std::string missing_key_text(std::string_view name, std::string_view key);
std::string bytes_payload_text(std::string_view name, std::string_view key);
std::string invalid_arg_text(std::string_view name, std::string_view key, std::string_view reader_message);
std::string unmanaged_state_text(std::string_view name, std::string_view param);
std::string not_available_text(std::string_view name);

// Serialises a body's result as the JSON text of the answer.
template <class T>
std::string result_text(const CommandResult<T>& r) {
  if constexpr (std::is_void_v<T>) return "null";
  else return json::dump_compact(json::to_json(*r));
}

// Runs `fn` on the runtime when the command is asynchronous, else at once.
void schedule(const CommandDescriptor& d, CommandInvocation&& inv,
              void (*run)(const CommandDescriptor&, CommandInvocation&));

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsState : std::false_type {};
template <class T>
struct IsState<State<T>> : std::true_type {};

template <class P>
constexpr ParamKind kind_of() {
  using D = std::remove_cvref_t<P>;
  if constexpr (IsState<D>::value) return ParamKind::ManagedState;
  else if constexpr (std::is_same_v<D, AppHandle>) return ParamKind::AppHandle;
  else if constexpr (std::is_same_v<D, CallingWindow>) return ParamKind::CallingWindow;
  else return ParamKind::Argument;
}

// What the glue holds for one parameter between decoding and the call.
template <class P>
struct Slot {
  using D = std::remove_cvref_t<P>;
  using Type = std::conditional_t<std::is_same_v<D, AppHandle>, AppHandle*, D>;
};

template <class P>
std::expected<typename Slot<P>::Type, std::string> decode(const CommandDescriptor& d, const ParamInfo& info,
                                                          CommandInvocation& inv) {
  using D = std::remove_cvref_t<P>;
  if constexpr (IsState<D>::value) {
    auto state = inv.app ? inv.app->states().template get<typename D::element_type>() : nullptr;
    if (!state) return std::unexpected(unmanaged_state_text(d.name, info.name));
    return D(std::move(state));
  } else if constexpr (std::is_same_v<D, AppHandle>) {
    return inv.app;
  } else if constexpr (std::is_same_v<D, CallingWindow>) {
    return inv.window;
  } else {
    if (std::holds_alternative<BytesPayload>(inv.payload))
      return std::unexpected(bytes_payload_text(d.name, info.key));
    const auto& obj = std::get<json::Value>(inv.payload);
    const json::Value* v = nullptr;
    if (obj.is_object()) {
      auto it = obj.find(info.key);
      if (it != obj.end()) v = &*it;
    }
    if constexpr (IsOptional<D>::value) {
      if (!v || v->is_null()) return D{};
    } else {
      if (!v) return std::unexpected(missing_key_text(d.name, info.key));
    }
    json::ReadContext ctx{inv.parsed ? &inv.parsed->duplicates : nullptr, json::Source::Parsed};
    auto r = json::Codec<D>::read(*v, ctx);
    if (!r) return std::unexpected(invalid_arg_text(d.name, info.key, r.error().message));
    return std::move(*r);
  }
}

template <class P>
decltype(auto) pass(typename Slot<P>::Type& slot) {
  using D = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<D, AppHandle>) return (*slot);
  else return (slot);
}

template <class F>
struct BodyTraits;
template <class R, class... Ps>
struct BodyTraits<R (*)(Ps...)> {
  using Result = R;
  using Params = std::tuple<Ps...>;
  static constexpr std::size_t arity = sizeof...(Ps);
};

template <auto Body, std::size_t... I>
void run_body(const CommandDescriptor& d, CommandInvocation& inv, std::index_sequence<I...>) {
  using Traits = BodyTraits<decltype(Body)>;
  using Params = typename Traits::Params;
  std::tuple<std::optional<typename Slot<std::tuple_element_t<I, Params>>::Type>...> slots;
  std::string error;
  // Decode in declaration order; the first failure ends the call.
  bool ok = ([&] {
    auto r = decode<std::tuple_element_t<I, Params>>(d, d.params[I], inv);
    if (!r) {
      error = std::move(r.error());
      return false;
    }
    std::get<I>(slots).emplace(std::move(*r));
    return true;
  }() && ...);
  if (!ok) {
    inv.reply.reject_text(error);
    return;
  }
  auto result = Body(pass<std::tuple_element_t<I, Params>>(*std::get<I>(slots))...);
  if (!result) inv.reply.reject_text(result.error());
  else inv.reply.resolve(result_text(result));
}

template <auto Body>
void run(const CommandDescriptor& d, CommandInvocation& inv) {
  using Traits = BodyTraits<decltype(Body)>;
  run_body<Body>(d, inv, std::make_index_sequence<Traits::arity>{});
}

template <auto Body>
void glue(const CommandDescriptor& d, CommandInvocation&& inv) {
  schedule(d, std::move(inv), &run<Body>);
}

template <class Params, std::size_t... I>
std::vector<ParamInfo> param_infos(std::initializer_list<std::string_view> names, std::index_sequence<I...>) {
  std::vector<ParamInfo> out;
  auto it = names.begin();
  (
      [&] {
        using P = std::tuple_element_t<I, Params>;
        ParamInfo info;
        info.name = std::string(*it++);
        info.kind = kind_of<P>();
        if (info.kind == ParamKind::Argument) {
          info.key = camel_case_key(info.name);
          info.required = !IsOptional<std::remove_cvref_t<P>>::value;
        }
        out.push_back(std::move(info));
      }(),
      ...);
  return out;
}

}  // namespace detail

// The descriptor of a built command; `param_names` lists every parameter of
// the body, in order.
template <auto Body>
CommandDescriptor command(std::string_view name, ExecutionKind kind, std::initializer_list<std::string_view> param_names) {
  using Traits = detail::BodyTraits<decltype(Body)>;
  if (param_names.size() != Traits::arity) std::terminate();  // a declaration that does not match its body
  CommandDescriptor d;
  d.name = name;
  d.kind = kind;
  d.params = detail::param_infos<typename Traits::Params>(param_names, std::make_index_sequence<Traits::arity>{});
  d.glue = &detail::glue<Body>;
  return d;
}

// The descriptor of a command whose owning subsystem is not in this build.
CommandDescriptor pending_command(std::string_view name, ExecutionKind kind, bool takes_arguments);

}  // namespace parvix::desktop
