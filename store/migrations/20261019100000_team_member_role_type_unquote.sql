-- team member role type unquote: team roles written in their JSON form (the word in double
-- quotes) are stored as the plain word.

UPDATE project_team_members
SET role_type = json_extract(role_type, '$')
WHERE json_valid(role_type) AND json_type(role_type) = 'text';
