-- transcripts salesforce link: the Salesforce opportunity and account of a transcript.

ALTER TABLE transcripts ADD COLUMN salesforce_opportunity_id TEXT;
ALTER TABLE transcripts ADD COLUMN salesforce_account_id TEXT;
CREATE INDEX idx_transcripts_sf_opp_id
    ON transcripts(salesforce_opportunity_id) WHERE salesforce_opportunity_id IS NOT NULL;
CREATE INDEX idx_transcripts_sf_account_id
    ON transcripts(salesforce_account_id) WHERE salesforce_account_id IS NOT NULL;
