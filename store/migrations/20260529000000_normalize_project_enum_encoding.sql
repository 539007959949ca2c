-- normalize project enum encoding: project statuses and types written in their JSON form
-- (the word in double quotes) are stored as the plain word, the form the project writer uses.

UPDATE projects
SET status = json_extract(status, '$')
WHERE json_valid(status) AND json_type(status) = 'text';

UPDATE projects
SET project_type = json_extract(project_type, '$')
WHERE json_valid(project_type) AND json_type(project_type) = 'text';
