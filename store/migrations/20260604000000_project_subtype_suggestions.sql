-- project subtype suggestions: unconfirmed subtype suggestions of the classifier.

CREATE TABLE project_subtype_suggestions (
    project_id INTEGER PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
    subtype TEXT NOT NULL,
    confidence REAL NOT NULL,
    rationale TEXT,
    created_at INTEGER NOT NULL
);
