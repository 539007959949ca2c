-- graph b evidence: the evidence registry (documents and their links), the claims
-- extracted from documents, the resolved work entities with their snapshots, deltas,
-- memories and similarity edges, derived signals, and the extraction response cache.

CREATE TABLE documents (
    doc_id TEXT PRIMARY KEY,
    doc_type TEXT NOT NULL,
    source_system TEXT NOT NULL,
    external_id TEXT NOT NULL,
    occurred_at INTEGER NOT NULL,
    metadata_json TEXT,
    content_ref_json TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_documents_type ON documents(doc_type);
CREATE INDEX idx_documents_occurred ON documents(occurred_at);
CREATE INDEX idx_documents_external ON documents(external_id);
CREATE INDEX idx_documents_source_external ON documents(source_system, external_id);

ALTER TABLE emails ADD COLUMN doc_id TEXT REFERENCES documents(doc_id) ON DELETE SET NULL;
CREATE INDEX idx_emails_doc_id ON emails(doc_id);

CREATE TABLE document_links (
    src_doc_id TEXT NOT NULL REFERENCES documents(doc_id) ON DELETE CASCADE,
    dst_doc_id TEXT NOT NULL REFERENCES documents(doc_id) ON DELETE CASCADE,
    link_type TEXT NOT NULL,
    confidence REAL,
    metadata_json TEXT,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (src_doc_id, dst_doc_id, link_type)
);
CREATE INDEX idx_doc_links_src ON document_links(src_doc_id);
CREATE INDEX idx_doc_links_dst ON document_links(dst_doc_id);
CREATE INDEX idx_doc_links_type ON document_links(link_type);

-- Claims are evidence of their document and go with it.
CREATE TABLE evidence_claims (
    claim_id TEXT PRIMARY KEY,
    doc_id TEXT NOT NULL REFERENCES documents(doc_id) ON DELETE CASCADE,
    claim_type TEXT NOT NULL,
    subject_entity_type TEXT NOT NULL,
    subject_entity_id TEXT,
    actor_person_id INTEGER,
    occurred_at INTEGER NOT NULL,
    confidence_base REAL NOT NULL,
    payload_json TEXT NOT NULL,
    reason_codes_json TEXT,
    evidence_json TEXT NOT NULL,
    prompt_version TEXT,
    model_id TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_claims_doc ON evidence_claims(doc_id);
CREATE INDEX idx_claims_entity ON evidence_claims(subject_entity_type, subject_entity_id);
CREATE INDEX idx_claims_occurred ON evidence_claims(occurred_at);
CREATE INDEX idx_claims_type ON evidence_claims(claim_type);

CREATE TABLE workitems (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
    normalized_title TEXT NOT NULL,
    description TEXT,
    status TEXT DEFAULT 'open',
    owner_person_id INTEGER REFERENCES people(id) ON DELETE SET NULL,
    requester_person_id INTEGER REFERENCES people(id) ON DELETE SET NULL,
    due_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_workitems_due ON workitems(due_at);
CREATE INDEX idx_workitems_owner ON workitems(owner_person_id);
CREATE INDEX idx_workitems_project ON workitems(project_id);
CREATE INDEX idx_workitems_status ON workitems(status);
CREATE INDEX idx_workitems_title ON workitems(normalized_title);

CREATE TABLE events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    calendar_uid TEXT UNIQUE,
    normalized_title TEXT NOT NULL,
    event_type TEXT,
    start_time INTEGER,
    end_time INTEGER,
    timezone TEXT,
    location TEXT,
    attendees_json TEXT,
    status TEXT DEFAULT 'scheduled',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_events_start ON events(start_time);
CREATE INDEX idx_events_status ON events(status);
CREATE INDEX idx_events_title ON events(normalized_title);
CREATE INDEX idx_events_type ON events(event_type);

CREATE TABLE commitments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subject_entity_type TEXT NOT NULL,
    subject_entity_id INTEGER NOT NULL,
    actor_person_id INTEGER REFERENCES people(id) ON DELETE SET NULL,
    action_text TEXT NOT NULL,
    due_at INTEGER,
    status TEXT DEFAULT 'active',
    decision_gate TEXT,
    source_claim_ids_json TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_commitments_actor ON commitments(actor_person_id);
CREATE INDEX idx_commitments_due ON commitments(due_at);
CREATE INDEX idx_commitments_entity ON commitments(subject_entity_type, subject_entity_id);
CREATE INDEX idx_commitments_status ON commitments(status);

CREATE TABLE decisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subject_entity_type TEXT NOT NULL,
    subject_entity_id INTEGER NOT NULL,
    decision_type TEXT NOT NULL,
    outcome TEXT NOT NULL,
    decider_person_id INTEGER REFERENCES people(id) ON DELETE SET NULL,
    decider_role TEXT,
    effective_from INTEGER NOT NULL,
    evidence_json TEXT NOT NULL,
    authority_ref TEXT,
    superseded_by_id INTEGER REFERENCES decisions(id) ON DELETE SET NULL,
    source_claim_ids_json TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_decisions_effective ON decisions(effective_from);
CREATE INDEX idx_decisions_entity ON decisions(subject_entity_type, subject_entity_id);
CREATE INDEX idx_decisions_superseded ON decisions(superseded_by_id);
CREATE INDEX idx_decisions_type ON decisions(decision_type);

CREATE TABLE entity_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subject_entity_type TEXT NOT NULL,
    subject_entity_id INTEGER NOT NULL,
    snapshot_at INTEGER NOT NULL,
    state_json TEXT NOT NULL,
    provenance_json TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_snapshots_entity ON entity_snapshots(subject_entity_type, subject_entity_id);
CREATE INDEX idx_snapshots_time ON entity_snapshots(snapshot_at);

CREATE TABLE entity_deltas (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subject_entity_type TEXT NOT NULL,
    subject_entity_id INTEGER NOT NULL,
    from_snapshot_id INTEGER REFERENCES entity_snapshots(id) ON DELETE SET NULL,
    to_snapshot_id INTEGER NOT NULL REFERENCES entity_snapshots(id) ON DELETE CASCADE,
    delta_at INTEGER NOT NULL,
    changes_json TEXT NOT NULL,
    trigger_claim_id TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_deltas_entity ON entity_deltas(subject_entity_type, subject_entity_id);
CREATE INDEX idx_deltas_time ON entity_deltas(delta_at);

CREATE TABLE entity_memories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subject_entity_type TEXT NOT NULL,
    subject_entity_id INTEGER NOT NULL,
    memory_type TEXT NOT NULL,
    content_json TEXT NOT NULL,
    confidence_now REAL NOT NULL,
    last_reinforced_at INTEGER,
    decay_rate REAL DEFAULT 0.1,
    source_claim_ids_json TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_memories_confidence ON entity_memories(confidence_now);
CREATE INDEX idx_memories_entity ON entity_memories(subject_entity_type, subject_entity_id);
CREATE INDEX idx_memories_type ON entity_memories(memory_type);

CREATE TABLE entity_similarity_edges (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_type TEXT NOT NULL,
    entity_a_id INTEGER NOT NULL,
    entity_b_id INTEGER NOT NULL,
    edge_type TEXT NOT NULL,
    confidence REAL NOT NULL,
    reason TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_sim_edges_a ON entity_similarity_edges(entity_a_id);
CREATE INDEX idx_sim_edges_b ON entity_similarity_edges(entity_b_id);
CREATE INDEX idx_sim_edges_type ON entity_similarity_edges(entity_type);

CREATE TABLE graph_b_signals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subject_entity_type TEXT NOT NULL,
    subject_entity_id INTEGER NOT NULL,
    signal_type TEXT NOT NULL,
    severity TEXT,
    payload_json TEXT,
    source_claim_id TEXT,
    created_at INTEGER NOT NULL,
    expires_at INTEGER
);
CREATE INDEX idx_gb_signals_entity ON graph_b_signals(subject_entity_type, subject_entity_id);
CREATE INDEX idx_gb_signals_expires ON graph_b_signals(expires_at);
CREATE INDEX idx_gb_signals_severity ON graph_b_signals(severity);
CREATE INDEX idx_gb_signals_type ON graph_b_signals(signal_type);

CREATE TABLE llm_extraction_cache (
    cache_key TEXT PRIMARY KEY,
    doc_id TEXT NOT NULL REFERENCES documents(doc_id) ON DELETE CASCADE,
    prompt_version TEXT NOT NULL,
    model_id TEXT NOT NULL,
    response_json TEXT NOT NULL,
    tokens_used INTEGER,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_llm_cache_doc ON llm_extraction_cache(doc_id);
