-- add ga tables: the participant graph of Graph A (identities, threads and weighted edges).

CREATE TABLE ga_people (
    email TEXT PRIMARY KEY,
    name TEXT,
    frequency INTEGER DEFAULT 1,
    first_seen INTEGER,
    last_seen INTEGER
);

CREATE TABLE ga_threads (
    thread_id TEXT PRIMARY KEY,
    subject_tokens TEXT,
    participant_emails TEXT,
    last_active INTEGER
);

CREATE TABLE ga_edges (
    source_email TEXT,
    target_email TEXT,
    weight INTEGER DEFAULT 1,
    last_interaction INTEGER,
    PRIMARY KEY (source_email, target_email)
);
CREATE INDEX idx_ga_edges_source ON ga_edges(source_email);
CREATE INDEX idx_ga_edges_target ON ga_edges(target_email);
