-- add category to actions: the category of a Graph B action.

ALTER TABLE graph_b_actions ADD COLUMN category TEXT;
