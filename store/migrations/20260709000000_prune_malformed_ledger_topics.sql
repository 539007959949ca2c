-- prune malformed ledger topics: risk entries whose key is prose rather than a topic key
-- (longer than the "issue_" prefix plus the 60-character topic ceiling, or holding a double
-- quote or a line feed) are deleted.

DELETE FROM signal_ledger
WHERE polarity = 'risk'
  AND (length(canonical_type) > 66
       OR instr(canonical_type, '"') > 0
       OR instr(canonical_type, char(10)) > 0);
