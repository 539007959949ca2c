#include "parvix/daemon/cli.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "parvix/core/unicode.hpp"
#include "parvix/daemon/app.hpp"

namespace parvix::daemon {

namespace {

struct UsageFailure {
  std::string message;
};

// Typed values are taken as text and converted here, so only plain decimal
// numbers read (no hex, octal or exponents).
template <class Int>
Int to_int(const std::string& option, const std::string& text) {
  std::string_view v(text);
  // One optional sign at most: "+-5" and "-+5" are not numbers.
  const bool plus = !v.empty() && v.front() == '+';
  if (plus) v.remove_prefix(1);
  if (!v.empty() && v.front() == '-' && (plus || std::is_unsigned_v<Int>))
    throw UsageFailure{fmt::format("Invalid value '{}' for {}: not a number in range", text, option)};
  Int out{};
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (v.empty() || ec != std::errc() || ptr != v.data() + v.size())
    throw UsageFailure{fmt::format("Invalid value '{}' for {}: not a number in range", text, option)};
  return out;
}

void require_utf8(const std::string& option, const std::string& text) {
  if (!core::unicode::is_valid_utf8(text)) throw UsageFailure{fmt::format("Invalid UTF-8 in the value of {}", option)};
}

// Builds the definition: one function per subcommand turns what CLI11 captured
// into the typed variant.
class Definition {
 public:
  Definition() : app_("Parvix Background Daemon", "parvix-daemon") {
    app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    app_.set_help_flag("-h,--help", "Print help");
    const char* env_db = std::getenv("PARVIX_DB_PATH");
    env_db_ = env_db ? std::optional<std::string>(env_db) : std::nullopt;
    db_path_ = env_db_.value_or("parvix.db");
    words_[&app_] = {{"--db-path", true}, {"-v", false}, {"--verbose", false}};
    db_opt_ = app_.add_option("--db-path", db_path_, "Database path")
                  ->type_name("DB_PATH")
                  ->default_str("parvix.db")
                  ->envname("PARVIX_DB_PATH");
    verbose_opt_ = app_.add_flag("-v,--verbose", verbose_, "Enable verbose logging")
                       ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    app_.require_subcommand(1);

    plain<commands::Status>("status", "Check daemon and store health");
    plain<commands::IsOnboarded>("is-onboarded", "Check if onboarding is complete");
    {
      auto* s = sub("sync", "Sync emails from configured source");
      auto days = text(s, "--days", "DAYS", "Number of days to sync", "7");
      auto mode = text(s, "--mode", "MODE", "Processing mode: llm or local_nlp", "local_nlp");
      bind(s, [=] { return commands::Sync{to_int<std::int32_t>("--days", *days), checked("--mode", *mode)}; });
    }
    {
      auto* s = sub("run", "Run the full pipeline once");
      auto mode = text(s, "--mode", "MODE", "Processing mode: llm or local_nlp", "local_nlp");
      auto days = text(s, "--days", "DAYS", "Number of days to look back for emails", "7");
      auto batch = text(s, "--batch-size", "BATCH_SIZE", "Batch size for processing", "100");
      bind(s, [=] {
        return commands::Run{checked("--mode", *mode), to_int<std::int32_t>("--days", *days),
                             to_int<std::int32_t>("--batch-size", *batch)};
      });
    }
    {
      auto* s = sub("start", "Start the daemon in continuous mode");
      auto mode = text(s, "--mode", "MODE", "Processing mode: llm or local_nlp", "local_nlp");
      auto poll = text(s, "--poll-interval", "POLL_INTERVAL", "Poll interval in seconds", "60");
      auto once = flag(s, "--run-once", "Run a single polling cycle and exit");
      bind(s, [=] {
        return commands::Start{checked("--mode", *mode), to_int<std::uint64_t>("--poll-interval", *poll), *once};
      });
    }
    plain<commands::ListCompanies>("list-companies", "List all companies");
    plain<commands::ListProjects>("list-projects", "List all projects");
    plain<commands::Stats>("stats", "Show pipeline statistics");
    plain<commands::ListPipelines>("list-pipelines", "List available pipelines");
    {
      auto* s = sub("run-pipeline", "Run a specific pipeline");
      auto pipeline = text(s, "--pipeline", "PIPELINE", "Pipeline to run (p1_rules_first, p2_two_graphs)",
                           "p1_rules_first");
      auto days = text(s, "--days", "DAYS", "Number of days to look back", "7");
      auto batch = text(s, "--batch-size", "BATCH_SIZE", "Batch size for processing", "100");
      auto dry = flag(s, "--dry-run", "Dry run - don't persist changes");
      auto llm = flag(s, "--allow-llm", "Allow LLM usage if configured");
      bind(s, [=] {
        return commands::RunPipeline{checked("--pipeline", *pipeline), to_int<std::int32_t>("--days", *days),
                                     to_int<std::int32_t>("--batch-size", *batch), *dry, *llm};
      });
    }
    {
      auto* s = sub("submit-feedback", "Submit user feedback event");
      auto scope_type = required(s, "--scope-type", "SCOPE_TYPE",
                                 "Scope type (message, conversation, project, customer, global)");
      auto scope_key = required(s, "--scope-key", "SCOPE_KEY",
                                "Scope key (message_id, conversation_id, project_id, customer_id, or \"*\")");
      auto event_type =
          required(s, "--event-type", "EVENT_TYPE", "Event type (override_project, dismiss_issue, resolve_issue, etc.)");
      auto payload = required(s, "--payload", "PAYLOAD", "Payload JSON");
      auto hint = optional(s, "--pipeline-hint", "PIPELINE_HINT", "Optional pipeline hint");
      bind(s, [=] {
        return commands::SubmitFeedback{checked("--scope-type", *scope_type), checked("--scope-key", *scope_key),
                                        checked("--event-type", *event_type), checked("--payload", *payload),
                                        checked_opt("--pipeline-hint", *hint)};
      });
    }
    {
      auto* s = sub("list-feedback", "List feedback events");
      auto scope_type = optional(s, "--scope-type", "SCOPE_TYPE", "Filter by scope type");
      auto scope_key = optional(s, "--scope-key", "SCOPE_KEY", "Filter by scope key");
      auto unapplied = flag(s, "--unapplied", "Show only unapplied");
      bind(s, [=] {
        return commands::ListFeedback{checked_opt("--scope-type", *scope_type),
                                      checked_opt("--scope-key", *scope_key), *unapplied};
      });
    }
    plain<commands::DebugDumpSchema>("debug-dump-schema", "Dump database schema (tables, columns, indexes) for debugging");
    {
      auto* s = sub("bootstrap-graph-a", "Bootstrap Graph A from historical emails");
      auto days = text(s, "--days", "DAYS", "Number of days to look back (default: 365)", "365");
      auto reset = flag(s, "--reset", "Clear existing Graph A data before bootstrapping");
      bind(s, [=] { return commands::BootstrapGraphA{to_int<std::int64_t>("--days", *days), *reset}; });
    }
    {
      auto* s = sub("simulate-prompt", "Simulate a prompt rule evaluation against a specific email");
      auto rule = required(s, "--rule-id", "RULE_ID", "ID of the prompt rule to test");
      auto message = required(s, "--message-id", "MESSAGE_ID", "ID of the email to test against (database ID or external ID)");
      auto model = optional(s, "--model", "MODEL", "Optional LLM model override");
      bind(s, [=] {
        return commands::SimulatePrompt{checked("--rule-id", *rule), checked("--message-id", *message),
                                        checked_opt("--model", *model)};
      });
    }
    {
      auto* s = sub("test-proactive", "Trigger a single tick of the proactive agent system");
      auto monday = flag(s, "--force-monday", "Force-run Monday digest regardless of current day");
      bind(s, [=] { return commands::TestProactive{*monday}; });
    }
    {
      auto* s = sub("classify-stage",
                    "EVAL: run the deal-stage classifier against the live LLM and report the raw output vs the "
                    "deterministic proposal + run-to-run variance. Does NOT persist or touch the pulse (read-only on "
                    "the DB)");
      auto project = optional(s, "--project-id", "PROJECT_ID",
                              "Project id to classify. Omit to run every Sales (Deal/Opportunity) project");
      auto runs = text(s, "--runs", "RUNS", "How many times to classify each deal (for variance/stability)", "1");
      bind(s, [=] {
        std::optional<std::int64_t> id;
        if (*project) id = to_int<std::int64_t>("--project-id", **project);
        return commands::ClassifyStage{id, to_int<std::uint64_t>("--runs", *runs)};
      });
    }
    plain<commands::EvalDigest>("eval-digest",
                                "EVAL: run the DailyDigestAgent once against the workspace on the live LLM and print "
                                "the vertical-aware narrative + items. Does NOT persist");
    {
      auto* s = sub("eval-obligations",
                    "EVAL: run the ObligationExtractorAgent against a project on the live LLM, forcing a "
                    "Legal/Accounting vertical so it works on a Sales workspace. Prints the extracted dated "
                    "obligations. Does NOT persist");
      auto project = required(s, "--project-id", "PROJECT_ID", "Project id to extract obligations from");
      auto vertical = text(s, "--vertical", "VERTICAL", "Vertical to force: \"legal\" (default) or \"accounting\"", "legal");
      bind(s, [=] {
        return commands::EvalObligations{to_int<std::int64_t>("--project-id", *project), checked("--vertical", *vertical)};
      });
    }
  }

  CLI::App& app() { return app_; }

  // The chosen subcommand's typed record; throws UsageFailure.
  Cli build() {
    if (db_path_.empty()) throw UsageFailure{"The value of --db-path must not be empty"};
    for (auto& [sub, make] : builders_) {
      if (sub->parsed()) return Cli{db_path_, verbose_, make()};
    }
    throw UsageFailure{"A subcommand is required"};
  }

  CLI::App* find(const std::string& name) {
    for (auto& [sub, make] : builders_)
      if (sub->get_name() == name) return sub;
    return nullptr;
  }

  // Option words of a command: true for those that take a value.
  using Words = std::map<std::string, bool, std::less<>>;
  const Words& words(CLI::App* command) { return words_[command]; }

 private:
  using Text = std::shared_ptr<std::string>;
  using OptText = std::shared_ptr<std::optional<std::string>>;
  using Flag = std::shared_ptr<bool>;

  static std::string checked(const std::string& option, const std::string& v) {
    require_utf8(option, v);
    return v;
  }
  static std::optional<std::string> checked_opt(const std::string& option, const std::optional<std::string>& v) {
    if (v) require_utf8(option, *v);
    return v;
  }

  CLI::App* sub(const std::string& name, const std::string& help) {
    auto* s = app_.add_subcommand(name, help);
    s->set_help_flag("-h,--help", "Print help");
    words_[s];
    return s;
  }
  template <class C>
  void plain(const std::string& name, const std::string& help) {
    auto* s = sub(name, help);
    bind(s, [] { return C{}; });
  }
  template <class F>
  void bind(CLI::App* s, F make) {
    builders_.emplace_back(s, [make] { return Commands(make()); });
  }
  Text text(CLI::App* s, const std::string& name, const std::string& value_name, const std::string& help,
            const std::string& def) {
    auto v = std::make_shared<std::string>(def);
    s->add_option(name, *v, help)->type_name(value_name)->default_str(def);
    words_[s][name] = true;
    return v;
  }
  Text required(CLI::App* s, const std::string& name, const std::string& value_name, const std::string& help) {
    auto v = std::make_shared<std::string>();
    s->add_option(name, *v, help)->type_name(value_name)->required();
    words_[s][name] = true;
    return v;
  }
  OptText optional(CLI::App* s, const std::string& name, const std::string& value_name, const std::string& help) {
    auto v = std::make_shared<std::optional<std::string>>();
    s->add_option_function<std::string>(name, [v](const std::string& x) { *v = x; }, help)->type_name(value_name);
    words_[s][name] = true;
    return v;
  }
  Flag flag(CLI::App* s, const std::string& name, const std::string& help) {
    auto v = std::make_shared<bool>(false);
    s->add_flag(name, *v, help)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    words_[s][name] = false;
    return v;
  }

  CLI::App app_;
  std::optional<std::string> env_db_;
  std::string db_path_;
  bool verbose_ = false;
  CLI::Option* db_opt_ = nullptr;
  CLI::Option* verbose_opt_ = nullptr;
  std::vector<std::pair<CLI::App*, std::function<Commands()>>> builders_;
  std::map<CLI::App*, Words> words_;
};

bool is_help(std::string_view word) { return word == "-h" || word == "--help"; }

// Checks one command's option words from `i` on, before CLI11 sees them, so
// that every misuse gets a message naming the word and its real problem:
// unknown options, a value given to a flag, an option word taken as a missing
// value, repeats. Stops at the first word that is not an option when
// `stop_at_word`; otherwise such words are collected as unexpected. Returns the
// index where it stopped. The checked words go to `out`, an empty value after
// an equals sign as a separate empty word (CLI11 would take the next word).
std::size_t check_options(const Definition::Words& words, const std::vector<std::string>& args, std::size_t i,
                          bool stop_at_word, const Definition::Words* globals, std::vector<std::string>& out) {
  std::vector<std::string> unexpected;
  std::set<std::string, std::less<>> seen;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (is_help(word)) {
      out.push_back(word);
      continue;
    }
    if (word.size() < 2 || word[0] != '-') {
      if (stop_at_word) return i;
      unexpected.push_back(word);
      continue;
    }
    std::string_view name = word;
    std::optional<std::string_view> inline_value;
    if (word.starts_with("--")) {
      if (auto eq = word.find('='); eq != std::string::npos) {
        name = std::string_view(word).substr(0, eq);
        inline_value = std::string_view(word).substr(eq + 1);
      }
    }
    auto it = words.find(name);
    if (it == words.end()) {
      if (globals && globals->contains(name))
        throw UsageFailure{fmt::format("unexpected argument '{}': global options go before the subcommand", word)};
      throw UsageFailure{fmt::format("unexpected argument '{}'", word)};
    }
    // -v and --verbose are one option.
    std::string canonical = name == "-v" ? std::string("--verbose") : std::string(name);
    if (!seen.insert(canonical).second)
      throw UsageFailure{fmt::format("the option '{}' cannot be used more than once", canonical)};
    const bool takes_value = it->second;
    if (!takes_value) {
      if (inline_value) throw UsageFailure{fmt::format("the flag '{}' takes no value (got '{}')", name, word)};
      out.push_back(word);
      continue;
    }
    if (inline_value) {
      if (inline_value->empty()) {
        out.emplace_back(name);
        out.emplace_back();
      } else {
        out.push_back(word);
      }
      continue;
    }
    // The next word is the value, unless it is one of the command's own option words.
    if (i + 1 >= args.size() || words.contains(args[i + 1]) || is_help(args[i + 1]) ||
        (args[i + 1].starts_with("--") && words.contains(std::string_view(args[i + 1]).substr(0, args[i + 1].find('=')))))
      throw UsageFailure{fmt::format("a value is required for '{}' but none was supplied", name)};
    out.push_back(word);
    out.push_back(args[++i]);
  }
  if (!unexpected.empty()) {
    std::string list;
    for (const auto& w : unexpected) list += (list.empty() ? "'" : ", '") + w + "'";
    throw UsageFailure{fmt::format("unexpected argument{} {}", unexpected.size() > 1 ? "s" : "", list)};
  }
  return i;
}

}  // namespace

ParseResult parse_cli(const std::vector<std::string>& args, std::string& out, std::string& err) {
  Definition def;
  CLI::App& app = def.app();
  if (args.empty()) {
    err += app.help();
    return {std::nullopt, 2};
  }
  std::ostringstream o, e;
  std::vector<std::string> checked;
  try {
    const auto& globals = def.words(&app);
    std::size_t i = check_options(globals, args, 0, true, nullptr, checked);
    if (i < args.size() && args[i] == "help") {
      // "help [subcommand]" prints that help.
      if (i + 1 >= args.size()) {
        out += app.help();
        return {std::nullopt, 0};
      }
      auto* s = def.find(args[i + 1]);
      if (!s) throw UsageFailure{fmt::format("unrecognized subcommand '{}'", args[i + 1])};
      std::vector<std::string> rest;
      if (i + 2 < args.size()) check_options({}, args, i + 2, false, nullptr, rest);
      out += s->help();
      return {std::nullopt, 0};
    }
    if (i < args.size()) {
      auto* s = def.find(args[i]);
      if (!s) throw UsageFailure{fmt::format("unrecognized subcommand '{}'", args[i])};
      checked.push_back(args[i]);
      check_options(def.words(s), args, i + 1, false, &globals, checked);
    }
  } catch (const UsageFailure& f) {
    err += fmt::format("error: {}\nRun with --help for more information.\n", core::unicode::escape_controls(f.message));
    return {std::nullopt, 2};
  }

  std::vector<std::string> reversed(checked.rbegin(), checked.rend());
  try {
    app.parse(reversed);
    return {def.build(), 0};
  } catch (const CLI::CallForHelp& ex) {
    app.exit(ex, o, e);
    out += o.str();
    return {std::nullopt, 0};
  } catch (const CLI::ParseError& ex) {
    app.exit(ex, o, e);
    err += e.str();
    return {std::nullopt, 2};
  } catch (const UsageFailure& f) {
    err += fmt::format("error: {}\nRun with --help for more information.\n", core::unicode::escape_controls(f.message));
    return {std::nullopt, 2};
  }
}

int run_cli(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  auto parsed = parse_cli(args, out, err);
  int status = parsed.exit_status;
  std::string failure;
  try {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    if (parsed.cli) status = run(*parsed.cli);
  } catch (const std::system_error& e) {
    // fmt reports a failed write to a stream this way.
    failure = e.code().message();
  }
  // Every command ends with its output written out: output that is lost, to a
  // full disk or a closed stream, fails the run instead of passing unnoticed.
  if (std::fflush(stdout) != 0 && failure.empty()) failure = std::strerror(errno);
  if (std::ferror(stdout) && failure.empty()) failure = "write error";
  if (!failure.empty()) {
    std::fprintf(stderr, "parvix-daemon: error: cannot write the output: %s\n", failure.c_str());
    return 1;
  }
  return status;
}

}  // namespace parvix::daemon
