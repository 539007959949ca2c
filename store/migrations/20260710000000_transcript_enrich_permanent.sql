-- transcript enrich permanent: a terminal enrichment failure that retrying cannot fix.

ALTER TABLE documents ADD COLUMN enrich_permanent_error TEXT;
