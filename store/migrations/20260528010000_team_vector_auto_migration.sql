-- team vector auto migration: the embedding model to which this installation has already
-- migrated the cloud profile automatically.

ALTER TABLE team_vector_sync_state ADD COLUMN auto_migration_acked_model_id TEXT;
