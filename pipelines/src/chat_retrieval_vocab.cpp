// The fixed word lists of chat retrieval, each built once on first use.
#include "parvix/pipelines/chat_retrieval_vocab.hpp"

namespace parvix::pipelines::chat::retrieval {

const WordSet& GENERIC_VOCAB() {
  static const WordSet words{
    "executive", "brief", "briefing", "briefs", "summary", "summaries", "summarize", "summarise", "overview",
    "overviews", "analysis", "analyses", "analyze", "analyse", "report", "reports", "reporting", "digest",
    "digests", "update", "updates", "recap", "review", "reviews", "insight", "insights", "detail", "details",
    "detailed", "breakdown", "stage", "stages", "staged", "phase", "phases", "pipeline", "pipelines", "forecast",
    "forecasts", "confidence", "likelihood", "probability", "momentum", "health", "signal", "signals", "risk",
    "risks", "risky", "blocker", "blockers", "blocking", "blocked", "gap", "gaps", "concern", "concerns",
    "threat", "threats", "opportunity", "opportunities", "objection", "objections", "escalation", "escalations",
    "stakeholder", "stakeholders", "champion", "champions", "buyer", "buyers", "seller", "sellers", "decision",
    "decisions", "maker", "makers", "contact", "contacts", "team", "teams", "member", "members", "lead", "leads",
    "manager", "managers", "director", "directors", "sponsor", "sponsors", "influence", "sentiment", "role",
    "roles", "action", "actions", "actionable", "plan", "plans", "planning", "planned", "step", "steps", "task",
    "tasks", "todo", "todos", "follow", "followup", "followups", "next", "priority", "priorities", "prioritize",
    "prioritized", "prioritise", "prioritised", "recommend", "recommendation", "recommendations", "suggest",
    "suggestion", "suggestions", "strategy", "strategies", "approach", "approaches", "timing", "timeline",
    "timelines", "schedule", "schedules", "deadline", "deadlines", "date", "dates", "day", "days", "week",
    "weeks", "month", "months", "quarter", "quarters", "year", "years", "today", "tomorrow", "yesterday",
    "recent", "recently", "latest", "current", "currently", "upcoming", "soon", "now", "history", "activity",
    "evidence", "cite", "cited", "citing", "citation", "citations", "source", "sources", "reference",
    "references", "doc", "docs", "document", "documents", "email", "emails", "meeting", "meetings", "call",
    "calls", "transcript", "transcripts", "note", "notes", "attachment", "attachments", "thread", "threads",
    "message", "messages", "conversation", "conversations", "file", "files", "record", "records", "create",
    "make", "build", "generate", "draft", "write", "prepare", "produce", "provide", "include", "explain",
    "describe", "identify", "highlight", "outline", "assess", "evaluate", "compare", "check", "verify",
    "confirm", "clarify", "map", "maps", "mapping", "chart", "charts", "graph", "graphs", "matrix", "section",
    "sections", "bullet", "bullets", "format", "formats", "win", "wins", "winning", "lose", "losing", "loss",
    "losses", "close", "closing", "closed", "won", "lost", "renewal", "renewals", "churn", "expansion", "upsell",
    "downgrade", "downsell", "customer", "customers", "client", "clients", "account", "accounts", "prospect",
    "prospects", "vendor", "vendors", "contract", "contracts", "proposal", "proposals", "pricing", "price",
    "prices", "quote", "quotes", "budget", "budgets", "revenue", "sales", "marketing", "product", "products",
    "feature", "features", "support", "problem", "problems", "question", "questions", "answer", "answers",
    "item", "items", "list", "lists", "goal", "goals", "target", "targets", "metric", "metrics", "result",
    "results", "outcome", "outcomes", "value", "impact", "process", "workflow", "best", "worst", "top", "bottom",
    "high", "low", "medium", "level", "levels", "key", "main", "major", "minor", "critical", "important",
    "urgent", "overall", "general", "specific", "likely", "unlikely", "positive", "negative", "good", "bad",
    "great", "about", "above", "after", "again", "against", "also", "always", "another", "around", "because",
    "before", "between", "both", "during", "either", "enough", "even", "ever", "everything", "few", "first",
    "last", "going", "into", "just", "know", "like", "long", "look", "looking", "many", "more", "most", "much",
    "need", "needs", "needed", "never", "only", "other", "others", "over", "own", "per", "please", "really",
    "right", "same", "say", "see", "seen", "several", "since", "still", "such", "take", "than", "then", "there",
    "thing", "things", "think", "through", "under", "until", "upon", "use", "used", "using", "very", "want",
    "way", "ways", "well", "went", "whether", "while", "without", "work", "working", "happening", "happened"
  };
  return words;
}

const WordSet& QUESTION_STOPWORDS() {
  static const WordSet words{
    "a", "an", "the", "and", "or", "but", "of", "for", "in", "on", "to", "with", "by", "from", "at", "as", "is",
    "are", "was", "were", "be", "been", "being", "have", "has", "had", "do", "does", "did", "will", "would",
    "should", "could", "may", "might", "can", "this", "that", "these", "those", "i", "we", "you", "they", "he",
    "she", "it", "me", "us", "them", "show", "tell", "give", "list", "get", "find", "what", "who", "how", "why",
    "when", "where", "which", "any", "all", "some", "each", "every", "their", "my", "your", "our", "his", "her",
    "its", "deal", "deals", "project", "projects", "status", "owner", "owners", "score", "scores", "issue",
    "issues", "open", "row", "rows", "table", "columns", "column"
  };
  return words;
}

const WordSet& ENTITY_NOISE_WORDS() {
  static const WordSet words{
    "deal", "deals", "matter", "matters", "project", "projects", "engagement", "engagements", "campaign",
    "campaigns", "the", "and", "of", "for", "from", "with", "new", "business", "imported", "debug", "active",
    "closed", "open", "draft", "systems", "solutions", "services", "group", "groups", "holdings", "industries",
    "international", "global", "inc", "llc", "ltd", "corp", "co", "company", "companies", "partners",
    "associates"
  };
  return words;
}

}  // namespace parvix::pipelines::chat::retrieval
