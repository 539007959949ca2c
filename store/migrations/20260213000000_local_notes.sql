-- local notes: the user's own notes, optionally linked to a project, and the links
-- between notes.

-- A note outlives its project: deleting the project clears the link.
CREATE TABLE local_notes (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    slug TEXT NOT NULL UNIQUE,
    body TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    archived_at INTEGER,
    project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL
);
CREATE INDEX idx_local_notes_slug ON local_notes(slug);
CREATE INDEX idx_local_notes_updated_at ON local_notes(updated_at DESC);

CREATE TABLE local_note_links (
    src_note_id TEXT NOT NULL REFERENCES local_notes(id) ON DELETE CASCADE,
    dst_note_id TEXT NOT NULL REFERENCES local_notes(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (src_note_id, dst_note_id)
);
CREATE INDEX idx_local_note_links_src ON local_note_links(src_note_id);
CREATE INDEX idx_local_note_links_dst ON local_note_links(dst_note_id);
