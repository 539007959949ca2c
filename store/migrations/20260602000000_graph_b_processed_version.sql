-- graph b processed version: the extractor version that processed a mail.

ALTER TABLE graph_b_processed ADD COLUMN extractor_version TEXT;
