-- chat thread corpus: the chunks that make up a chat thread's corpus block, in fixed order.

CREATE TABLE chat_thread_corpus (
    thread_id TEXT NOT NULL,
    chunk_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    added_at INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (thread_id, chunk_id)
);
CREATE INDEX idx_ctc_thread_pos ON chat_thread_corpus(thread_id, position);
