-- sql/mysql/connect_objects.sql
--
-- The tables and the sequence a session needs to connect to a MariaDB project database.
--
--   connectno      --nextval--> a slot number no other connect has been given
--   connectinfo                 one row per slot: the counter its next record id uses
--   kvprops                     stored definitions "app" (application properties) in pieces;
--                               every session loads "app", so an empty one is made when missing
--   kvconstraints               the user's message per database constraint name
--
-- Needs MariaDB 10.3 or later (sequences). Installed by running this file whole; it may be
-- run again at any time.

create sequence if not exists connectno start with 1 increment by 1 minvalue 1 nocache;

create table if not exists connectinfo (
    connectno   integer primary key,
    lastnumber  bigint not null default 0,
    lastupdated datetime,
    active      varchar(1)
);

create table if not exists kvprops (
    name        varchar(15) not null,
    caption     varchar(50),
    blobno      numeric(3) not null default 1,
    props       longtext,
    createdon   varchar(25),
    createdby   varchar(25),
    importedon  varchar(25),
    importedby  varchar(25),
    updatedon   varchar(25),
    updatedby   varchar(25),
    readonly    varchar(1),
    updusername varchar(25),
    primary key (name, blobno)
);

insert into kvprops (name, blobno, props)
    select 'app', 1, '<root><props/></root>' from dual
    where not exists (select 1 from kvprops where name = 'app');

create table if not exists kvconstraints (
    constraint_name varchar(30) unique,
    msg             varchar(200)
);
