-- project team refactor: short names and unique codes for projects, and the
-- user-managed project team.

ALTER TABLE projects ADD COLUMN short_name TEXT;
ALTER TABLE projects ADD COLUMN code TEXT NOT NULL DEFAULT '';

-- Existing projects get a code made from the name (lower case, blanks to "-", quotes and
-- commas removed) and the row id as four hexadecimal digits, so that codes are unique.
UPDATE projects
SET code = lower(replace(replace(replace(replace(name, ' ', '-'), '''', ''), '"', ''), ',', ''))
           || '-' || printf('%04x', id)
WHERE code = '';

-- The short name is made of the first letters of the first five words of the name.
WITH RECURSIVE words(project_id, rest, initials, n) AS (
    SELECT id,
           CASE WHEN trim(name) = '' THEN '' ELSE trim(name) || ' ' END,
           '',
           0
    FROM projects
    WHERE short_name IS NULL
    UNION ALL
    SELECT project_id,
           ltrim(substr(rest, instr(rest, ' ') + 1)),
           initials || substr(rest, 1, 1),
           n + 1
    FROM words
    WHERE rest <> '' AND n < 5
)
UPDATE projects
SET short_name = (
    SELECT NULLIF(w.initials, '')
    FROM words w
    WHERE w.project_id = projects.id
    ORDER BY w.n DESC
    LIMIT 1
)
WHERE short_name IS NULL;

CREATE UNIQUE INDEX idx_projects_code ON projects(code);

CREATE TABLE project_team_members (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    email TEXT NOT NULL,
    role_type TEXT NOT NULL DEFAULT 'internal',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_project_team_members_project ON project_team_members(project_id);
CREATE UNIQUE INDEX idx_project_team_members_unique ON project_team_members(project_id, email);
