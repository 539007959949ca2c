-- update marketing rules: the marketing footer rule also catches browser-view links and
-- discount offers, and weighs more.

UPDATE signal_rules
SET pattern = '(?i)(unsubscribe|opt-out|preferences|view in browser|view as a web page|limited offer|% off)',
    weight = -20
WHERE id = 4 AND list_id = 4;
