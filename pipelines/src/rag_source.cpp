// Vector source texts of mail, transcripts and projects, and their line rules.
#include "parvix/pipelines/rag_source.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "parvix/core/email_identity.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/repo_people.hpp"
#include "parvix/store/repo_projects.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::pipelines::rag_source {

namespace unicode = core::unicode;
using store::Row;
using store::SqlValue;
using store::StoreResult;

namespace {

// Lenient column reads: a missing, NULL or mistyped value is absent.
std::optional<std::string> opt_text(const Row& row, std::string_view name) {
  auto v = row.get<std::optional<std::string>>(name);
  return v ? *v : std::nullopt;
}
std::string text_or_empty(const Row& row, std::string_view name) { return opt_text(row, name).value_or(""); }
std::optional<std::int64_t> opt_int(const Row& row, std::string_view name) {
  auto v = row.get<std::optional<std::int64_t>>(name);
  return v ? *v : std::nullopt;
}

bool blank(std::string_view s) { return unicode::trim(s).empty(); }
bool present_not_blank(const std::optional<std::string>& s) { return s && !blank(*s); }

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

StoreResult<void> bind_values(store::Statement& st, const std::vector<SqlValue>& values) {
  int index = 0;
  for (const auto& v : values) {
    auto r = store::detail::check_bind(st.handle(), store::SqlBind<SqlValue>::bind(st.handle(), ++index, v));
    if (!r) return r;
  }
  return {};
}

// Runs a read and hands each row to `fn`; the error of the prepare or a step.
template <class F>
StoreResult<void> each_row(const store::ValidatedStore& store, std::string_view sql, const std::vector<SqlValue>& args,
                           F&& fn) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(sql));
  PARVIX_TRY(bind_values(st, args));
  return st.for_each([&](const Row& row) { fn(row); });
}

// The rows first, so that a failed read leaves the whole block out.
std::vector<std::string> block_lines(const store::ValidatedStore& store, std::string_view sql,
                                     const std::vector<SqlValue>& args, const auto& line_of) {
  std::vector<std::string> lines;
  if (!each_row(store, sql, args, [&](const Row& row) { lines.push_back(line_of(row)); })) return {};
  return lines;
}

void push_block(std::string& out, std::string_view header, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  out += header;
  out += '\n';
  for (const auto& line : lines) out += line;
}

std::string project_tag_line(const Row& row) {
  std::string line = fmt::format("- {} ({}, id={}", text_or_empty(row, "name"), text_or_empty(row, "project_type"),
                                 opt_int(row, "id").value_or(0));
  const auto company = opt_text(row, "company_name");
  if (present_not_blank(company)) line += ") / org: " + *company;
  else line += ")";
  return line + "\n";
}

void push_int_line(std::string& out, std::string_view label, std::optional<std::int64_t> value) {
  if (value) push_line(out, label, std::to_string(*value));
}

std::optional<RagSourceText> finish(std::string kind, std::string id, std::string& out,
                                    std::optional<std::string> title) {
  std::string text(unicode::trim(out));
  if (text.empty()) return std::nullopt;
  return RagSourceText{std::move(kind), std::move(id), std::move(text), std::move(title)};
}

// Every address piece of a To or Cc field: cut at commas, semicolons and spaces.
void add_field_domains(std::vector<std::string>& domains, const std::optional<std::string>& field) {
  if (!field) return;
  std::size_t start = 0;
  const std::string& f = *field;
  for (std::size_t i = 0; i <= f.size(); ++i) {
    if (i < f.size() && f[i] != ',' && f[i] != ';' && f[i] != ' ') continue;
    if (auto d = email_domain(std::string_view(f).substr(start, i - start))) {
      if (std::find(domains.begin(), domains.end(), *d) == domains.end()) domains.push_back(*d);
    }
    start = i + 1;
  }
}

void push_domains(std::string& out, const store::ValidatedStore& store, const std::vector<std::string>& domains) {
  if (domains.empty()) return;
  std::vector<SqlValue> args(domains.begin(), domains.end());
  const std::string sql =
      "SELECT DISTINCT c.name, cd.domain FROM company_domains cd JOIN companies c ON c.id = cd.company_id "
      "WHERE lower(cd.domain) IN (" + placeholders(domains.size()) + ") ORDER BY c.name";
  const auto lines = block_lines(store, sql, args, [](const Row& row) {
    return fmt::format("- {} ({})\n", text_or_empty(row, "name"), text_or_empty(row, "domain"));
  });
  if (!lines.empty()) {
    push_block(out, "Related orgs/domains:", lines);
    return;
  }
  std::string joined;
  for (const auto& d : domains) joined += (joined.empty() ? "" : ", ") + d;
  push_line(out, "Observed domains", joined);
}

std::string mail_body(const std::string& full_body, bool strip_quoted) {
  const std::string trimmed(unicode::trim(full_body));
  if (!strip_quoted) return trimmed;
  std::string own = core::email_identity::strip_quoted_text(full_body);
  return unicode::char_count(own) < kMinOwnReplyChars ? trimmed : own;
}

void push_attachments(std::string& out, const store::ValidatedStore& store, std::int64_t email_id) {
  const auto lines = block_lines(
      store,
      "SELECT filename, COALESCE(mime_type, '') AS mime_type, snippet_first_100_lines FROM attachments "
      "WHERE email_id = ? ORDER BY created_at DESC, id DESC LIMIT ?",
      {email_id, kMaxAttachments}, [](const Row& row) {
        std::string line = "- " + text_or_empty(row, "filename");
        const std::string mime = text_or_empty(row, "mime_type");
        if (!blank(mime)) line += " (" + mime + ")";
        line += '\n';
        const auto snippet = opt_text(row, "snippet_first_100_lines");
        if (present_not_blank(snippet))
          line += truncate_chars(unicode::trim(*snippet), kAttachmentSnippetChars) + "\n";
        return line;
      });
  if (lines.empty()) return;
  out += '\n';
  push_block(out, "Attachments:", lines);
}

std::string_view status_word(core::ProjectStatus status) {
  switch (status) {
    case core::ProjectStatus::Active: return "active";
    case core::ProjectStatus::Paused: return "paused";
    case core::ProjectStatus::Completed: return "completed";
    case core::ProjectStatus::Archived: return "archived";
  }
  return "active";
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  if (unicode::char_count(text) <= max_chars) return std::string(text);
  return std::string(unicode::prefix_chars(text, max_chars)) + "...";
}

std::optional<std::string> email_domain(std::string_view address) {
  const std::string_view trimmed = unicode::trim(address);
  const auto at = trimmed.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = unicode::trim(trimmed.substr(at + 1));
  while (!rest.empty() && rest.front() == '>') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '>') rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  return unicode::ascii_lower(rest);
}

std::string project_type_label(const core::ProjectType& type) {
  using K = core::ProjectType::Kind;
  switch (type.kind) {
    case K::Deal: return "deal";
    case K::Matter: return "matter";
    case K::IT: return "it";
    case K::Opportunity: return "opportunity";
    case K::Project: return "project";
    case K::Other: return type.other;
  }
  return "project";
}

void push_line(std::string& out, std::string_view label, std::string_view value) {
  const std::string_view v = unicode::trim(value);
  if (v.empty()) return;
  out.append(label);
  out += ": ";
  out.append(v);
  out += '\n';
}

void push_line(std::string& out, std::string_view label, const std::optional<std::string>& value) {
  if (value) push_line(out, label, std::string_view(*value));
}

std::optional<std::string> build_company_line(const store::ValidatedStore& store, std::int64_t company_id) {
  std::optional<std::string> line;
  auto read = each_row(
      store,
      "SELECT c.name, c.description, c.status, group_concat(cd.domain, ', ') AS domains FROM companies c "
      "LEFT JOIN company_domains cd ON cd.company_id = c.id WHERE c.id = ? GROUP BY c.id",
      {company_id}, [&](const Row& row) {
        if (line) return;
        std::vector<std::string> parts{text_or_empty(row, "name")};
        const std::string status = text_or_empty(row, "status");
        if (!blank(status)) parts.push_back("status=" + status);
        const auto domains = opt_text(row, "domains");
        if (present_not_blank(domains)) parts.push_back("domains=" + *domains);
        const auto description = opt_text(row, "description");
        if (present_not_blank(description))
          parts.push_back("description=" + truncate_chars(*description, kCompanyDescriptionChars));
        line = join(parts, " | ");
      });
  if (!read) return std::nullopt;
  return line;
}

std::optional<std::string> resolve_project_key(const store::ValidatedStore& store, std::int64_t project_id) {
  std::optional<std::array<std::string, 3>> values;
  auto read = each_row(store,
                       "SELECT COALESCE(external_source,'') AS external_source, COALESCE(source_system,'') AS "
                       "source_system, COALESCE(source_id,'') AS source_id FROM projects WHERE id = ?",
                       {project_id}, [&](const Row& row) {
                         if (!values)
                           values = {text_or_empty(row, "external_source"), text_or_empty(row, "source_system"),
                                     text_or_empty(row, "source_id")};
                       });
  if (!read || !values) return std::nullopt;
  const std::string_view external = unicode::trim((*values)[0]);
  const std::string_view system = unicode::trim((*values)[1]);
  const std::string_view source_id = unicode::trim((*values)[2]);
  if (source_id.empty()) return std::nullopt;
  if (!external.empty() && external.find(':') != std::string_view::npos) return unicode::to_lower(external);
  if (!system.empty()) return unicode::to_lower(system) + ":" + unicode::to_lower(source_id);
  return "crm:" + unicode::to_lower(source_id);
}

StoreResult<std::optional<RagSourceText>> build_email_source_text_inner(const store::ValidatedStore& store,
                                                                         std::int64_t email_id, bool strip_quoted) {
  struct MailRow {
    std::optional<std::string> subject, source_kind, source_message_id, direction, from_name, from_email;
    std::int64_t occurred_at = 0;
    std::string full_body;
    std::optional<std::string> from_field, to_field, cc_field;
  };
  std::optional<MailRow> mail;
  PARVIX_TRY(each_row(
      store,
      "SELECT e.subject, e.source_kind, e.source_message_id, e.direction, e.from_name, e.from_email, "
      "COALESCE(e.effective_ts, e.received_at, e.sent_at, e.created_at) AS occurred_at, "
      "COALESCE(NULLIF(a.content, ''), e.body_preview, '') AS full_body, a.from_field, a.to_field, a.cc_field "
      "FROM emails e LEFT JOIN artifacts a ON a.external_id = e.source_message_id AND a.artifact_type = 'email' "
      "WHERE e.id = ? LIMIT 1",
      {email_id}, [&](const Row& row) {
        mail = MailRow{opt_text(row, "subject"),    opt_text(row, "source_kind"), opt_text(row, "source_message_id"),
                       opt_text(row, "direction"),  opt_text(row, "from_name"),   opt_text(row, "from_email"),
                       opt_int(row, "occurred_at").value_or(0), text_or_empty(row, "full_body"),
                       opt_text(row, "from_field"), opt_text(row, "to_field"),    opt_text(row, "cc_field")};
      }));
  if (!mail) return std::optional<RagSourceText>();

  std::string out;
  push_line(out, "Source", mail->source_kind);
  push_line(out, "Source message id", mail->source_message_id);
  push_line(out, "Email id", std::to_string(email_id));
  push_line(out, "Subject", mail->subject);
  push_line(out, "Direction", mail->direction);
  if (present_not_blank(mail->from_field)) push_line(out, "From", mail->from_field);
  else if (mail->from_name && mail->from_email && !blank(*mail->from_name))
    push_line(out, "From", *mail->from_name + " <" + *mail->from_email + ">");
  else push_line(out, "From", mail->from_email);
  push_line(out, "To", mail->to_field);
  push_line(out, "Cc", mail->cc_field);
  if (mail->occurred_at >= 1) push_line(out, "Occurred at", std::to_string(mail->occurred_at));

  push_block(out, "Recipients:",
             block_lines(store,
                         "SELECT recipient_type, COALESCE(name, '') AS name, email FROM email_recipients "
                         "WHERE email_id = ? ORDER BY recipient_type, email LIMIT ?",
                         {email_id, kMaxRecipients}, [](const Row& row) {
                           const std::string name = text_or_empty(row, "name");
                           const std::string address = text_or_empty(row, "email");
                           std::string line = "- " + text_or_empty(row, "recipient_type") + ": ";
                           line += blank(name) ? address : name + " <" + address + ">";
                           return line + "\n";
                         }));

  push_block(out, "Project tags:",
             block_lines(store,
                         "SELECT DISTINCT p.id, p.name, p.project_type, c.name AS company_name "
                         "FROM email_project_tags ept JOIN projects p ON p.id = ept.project_id "
                         "LEFT JOIN companies c ON c.id = p.company_id WHERE ept.email_id = ? ORDER BY p.name",
                         {email_id}, project_tag_line));

  std::vector<std::string> domains;
  if (mail->from_email)
    if (auto d = email_domain(*mail->from_email)) domains.push_back(*d);
  add_field_domains(domains, mail->to_field);
  add_field_domains(domains, mail->cc_field);
  push_domains(out, store, domains);

  if (!blank(mail->full_body)) {
    out += "\nBody:\n";
    out += truncate_chars(mail_body(mail->full_body, strip_quoted), kEmailBodyChars);
    out += '\n';
  }
  push_attachments(out, store, email_id);
  return finish("email", std::to_string(email_id), out, mail->subject);
}

StoreResult<std::optional<RagSourceText>> build_transcript_source_text(const store::ValidatedStore& store,
                                                                        std::string_view doc_id) {
  struct TranscriptRow {
    std::optional<std::string> title, source_system;
    std::optional<std::int64_t> company_id;
    std::optional<std::string> person_ids_json, provider, meeting_id;
    std::optional<std::int64_t> start, end, duration;
    std::optional<std::string> participants, text;
  };
  const std::string id(doc_id);
  std::optional<TranscriptRow> t;
  PARVIX_TRY(each_row(
      store,
      "SELECT d.title, d.source_system, d.company_id, d.person_ids_json, t.provider, t.meeting_id, "
      "t.meeting_start_at, t.meeting_end_at, t.duration_seconds, t.participants_json, t.transcript_text "
      "FROM documents d JOIN transcripts t ON t.doc_id = d.doc_id WHERE d.doc_id = ? LIMIT 1",
      {id}, [&](const Row& row) {
        t = TranscriptRow{opt_text(row, "title"),           opt_text(row, "source_system"),
                          opt_int(row, "company_id"),       opt_text(row, "person_ids_json"),
                          opt_text(row, "provider"),        opt_text(row, "meeting_id"),
                          opt_int(row, "meeting_start_at"), opt_int(row, "meeting_end_at"),
                          opt_int(row, "duration_seconds"), opt_text(row, "participants_json"),
                          opt_text(row, "transcript_text")};
      }));
  if (!t) return std::optional<RagSourceText>();

  std::string out;
  push_line(out, "Transcript doc id", id);
  push_line(out, "Source", t->source_system);
  push_line(out, "Provider", t->provider);
  push_line(out, "Meeting id", t->meeting_id);
  push_line(out, "Title", t->title);
  push_int_line(out, "Meeting start", t->start);
  push_int_line(out, "Meeting end", t->end);
  push_int_line(out, "Duration seconds", t->duration);
  push_line(out, "Participants", t->participants);

  push_block(out, "Project tags:",
             block_lines(store,
                         "SELECT DISTINCT p.id, p.name, p.project_type, c.name AS company_name FROM projects p "
                         "LEFT JOIN companies c ON c.id = p.company_id "
                         "LEFT JOIN transcript_project_tags tpt ON tpt.project_id = p.id AND tpt.doc_id = ? "
                         "LEFT JOIN documents d ON d.project_id = p.id AND d.doc_id = ? "
                         "WHERE tpt.project_id IS NOT NULL OR d.project_id IS NOT NULL ORDER BY p.name",
                         {id, id}, project_tag_line));

  if (t->company_id)
    if (auto line = build_company_line(store, *t->company_id)) push_line(out, "Document org", *line);

  if (t->person_ids_json) {
    std::vector<SqlValue> ids;
    try {
      const auto parsed = nlohmann::json::parse(*t->person_ids_json);
      if (parsed.is_array())
        for (const auto& v : parsed) {
          if (!v.is_number_integer()) {
            ids.clear();
            break;
          }
          ids.emplace_back(v.get<std::int64_t>());
        }
    } catch (const std::exception&) {
      ids.clear();
    }
    if (!ids.empty())
      push_block(out, "Resolved people:",
                 block_lines(store,
                             "SELECT name, COALESCE(primary_email, email, '') AS email FROM people WHERE id IN (" +
                                 placeholders(ids.size()) + ") ORDER BY name",
                             ids, [](const Row& row) {
                               return fmt::format("- {} <{}>\n", text_or_empty(row, "name"),
                                                  text_or_empty(row, "email"));
                             }));
  }

  if (t->text && !blank(*t->text)) {
    out += "\nTranscript:\n";
    out += truncate_chars(unicode::trim(*t->text), kTranscriptChars);
    out += '\n';
  }
  return finish("transcript", id, out, t->title);
}

std::string compose_project_metadata_text(const core::Project& project, const store::ValidatedStore& store) {
  std::string out;
  push_line(out, "Project", project.name);
  push_line(out, "Project id", std::to_string(project.id));
  push_line(out, "Type", project_type_label(project.project_type));
  push_line(out, "Status", status_word(project.status));
  push_line(out, "Short name", project.short_name);
  push_line(out, "Code", project.code);
  push_line(out, "Aliases", join(project.aliases, ", "));
  push_int_line(out, "Start date", project.start_date);
  push_int_line(out, "End date", project.end_date);
  push_line(out, "Description", project.description);
  push_line(out, "Project user instructions", project.user_instructions);
  if (project.company_id)
    if (auto line = build_company_line(store, *project.company_id)) push_line(out, "Org/company", *line);

  if (auto members = store::get_team_members(store, project.id); members && !members->empty()) {
    out += "Team members:\n";
    for (const auto& m : *members)
      out += fmt::format("- {} <{}> ({})\n", m.name, m.email,
                         m.role_type == core::TeamRoleType::External ? "external" : "internal");
  }

  if (auto settings = store::get_settings(store)) {
    std::vector<std::string> sources;
    for (const auto& source : settings->reference_sources) {
      if (!source.enabled) continue;
      std::string entry = source.label;
      if (!source.tags.empty()) entry += " [" + join(source.tags, ", ") + "]";
      sources.push_back(std::move(entry));
    }
    push_line(out, "Enabled reference sources", join(sources, "; "));
    push_line(out, "Prompt hierarchy version", settings->prompt_hierarchy_governance.active_version_id);
  }
  return std::string(unicode::trim(out));
}

std::optional<RagSourceText> build_project_metadata_source_text(const store::ValidatedStore& store,
                                                                 std::int64_t project_id) {
  auto project = store::get_project(store, project_id);
  if (!project || !*project) return std::nullopt;
  return RagSourceText{"project_metadata", std::to_string(project_id), compose_project_metadata_text(**project, store),
                       (*project)->name};
}

}  // namespace parvix::pipelines::rag_source
