-- personal crm profiles: the user's own relationship notes on a person.

CREATE TABLE personal_crm_profiles (
    person_id INTEGER PRIMARY KEY REFERENCES people(id) ON DELETE CASCADE,
    relationship_stage TEXT NOT NULL DEFAULT 'new',
    relationship_strength INTEGER DEFAULT 3,
    priority_level INTEGER DEFAULT 2,
    next_follow_up_at INTEGER,
    notes TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_personal_crm_next_follow_up_at ON personal_crm_profiles(next_follow_up_at);
CREATE INDEX idx_personal_crm_stage ON personal_crm_profiles(relationship_stage);
