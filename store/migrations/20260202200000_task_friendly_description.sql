-- task friendly description: readable rewordings of Graph B actions and issues.

ALTER TABLE graph_b_actions ADD COLUMN friendly_description TEXT;
ALTER TABLE graph_b_issues ADD COLUMN friendly_description TEXT;
