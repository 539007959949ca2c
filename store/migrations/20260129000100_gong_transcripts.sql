-- gong transcripts: meeting transcripts and their chunks, and the Gong connector's
-- default settings (disabled until the user connects it).

CREATE TABLE transcripts (
    doc_id TEXT PRIMARY KEY REFERENCES documents(doc_id) ON DELETE CASCADE,
    provider TEXT NOT NULL,
    meeting_id TEXT NOT NULL,
    meeting_start_at INTEGER,
    meeting_end_at INTEGER,
    duration_seconds INTEGER,
    participants_json TEXT,
    transcript_text TEXT,
    language TEXT,
    raw_json TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_transcripts_meeting_id ON transcripts(meeting_id);
CREATE INDEX idx_transcripts_provider ON transcripts(provider);
CREATE INDEX idx_transcripts_start_at ON transcripts(meeting_start_at);

CREATE TABLE transcript_chunks (
    doc_id TEXT NOT NULL REFERENCES documents(doc_id) ON DELETE CASCADE,
    chunk_index INTEGER NOT NULL,
    speaker TEXT,
    start_ms INTEGER,
    end_ms INTEGER,
    text TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (doc_id, chunk_index)
);
CREATE INDEX idx_transcript_chunks_speaker ON transcript_chunks(speaker);

-- The credential kind is stored in its text form, the form the connector readers parse.
INSERT OR IGNORE INTO connector_configs
    (connector_id, is_enabled, auth_kind, config_json, schedule_json, created_at, updated_at)
VALUES (
    'gong',
    0,
    'api_key',
    '{"objects":["transcripts"],"days_lookback":90}',
    '{"enabled":true,"frequency_hours":6}',
    CAST(strftime('%s', 'now') AS INTEGER),
    CAST(strftime('%s', 'now') AS INTEGER)
);
