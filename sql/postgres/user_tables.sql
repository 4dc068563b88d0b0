-- sql/postgres/user_tables.sql
--
-- The user's group memberships.
--
--   kvuserlevelgroups   one row per user and group, optionally limited to a period;
--                       an import worker reads its user's groups from it before posting
--
-- Installed by running this file whole; it may be run again at any time.

create table if not exists kvuserlevelgroups (
    username  varchar(50),
    usergroup varchar(50),
    startdate timestamp,
    enddate   timestamp
);
