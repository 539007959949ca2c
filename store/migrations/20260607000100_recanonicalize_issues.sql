-- recanonicalize issues: the canonical issue vocabulary changed, so every stored topic is
-- cleared; the store's start-up backfill computes the topics again with the current
-- vocabulary.

UPDATE graph_b_issues SET canonical_topic = NULL WHERE canonical_topic IS NOT NULL;
