-- chat threads: chat conversations, their messages and the sources each message cites.

CREATE TABLE chat_threads (
    id TEXT PRIMARY KEY,
    scope_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    last_used_at INTEGER NOT NULL
);
CREATE INDEX idx_chat_threads_created_at ON chat_threads(created_at);
CREATE INDEX idx_chat_threads_last_used_at ON chat_threads(last_used_at);

CREATE TABLE chat_messages (
    id TEXT PRIMARY KEY,
    thread_id TEXT NOT NULL REFERENCES chat_threads(id) ON DELETE CASCADE,
    role TEXT NOT NULL CHECK (role IN ('user', 'assistant', 'system')),
    content TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_chat_messages_thread_created ON chat_messages(thread_id, created_at);

CREATE TABLE chat_citations (
    id TEXT PRIMARY KEY,
    message_id TEXT NOT NULL REFERENCES chat_messages(id) ON DELETE CASCADE,
    chunk_id TEXT NOT NULL,
    source_type TEXT NOT NULL,
    source_id TEXT NOT NULL,
    title TEXT,
    snippet TEXT,
    deep_link TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_chat_citations_message_id ON chat_citations(message_id);
