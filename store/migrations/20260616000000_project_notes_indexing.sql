-- project notes indexing: project notes feed retrieval and scoring like transcripts; a note
-- is processed again whenever it changed after it was last indexed or extracted.

ALTER TABLE local_notes ADD COLUMN indexed_at INTEGER;
ALTER TABLE local_notes ADD COLUMN extracted_at INTEGER;
CREATE INDEX idx_local_notes_project_updated ON local_notes(project_id, updated_at DESC);
CREATE INDEX idx_local_notes_index_state ON local_notes(project_id, indexed_at);
