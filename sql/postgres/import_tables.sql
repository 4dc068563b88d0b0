-- sql/postgres/import_tables.sql
--
-- The import definitions and the job queue that the scheduled import runner reads. The
-- platform writes both; the runner only claims jobs and writes their status.
--
--   kvimportdef    one row per target form ("ttransid") and action: how its data files
--                  are read (separator, header line, mapped fields), grouped into
--                  transactions and posted
--   kvimportjobs   one row per queued data file: the definition it uses, its folder and
--                  file, the user, the number of workers; "status" empty or null (due),
--                  'inprogress', 'Success', 'Error' or 'Error-' and the staging error
--   kvimpdef       one row per import definition ("kvimpdefname") that a script runs by
--                  name: the same settings, read into the script's variables
--
-- A target's name is as long as a stored definition's name. The runner's own bookkeeping
-- tables (kvdatauploadjobs, kvfailedrecords, kvappping, and the kvimp… twins and
-- kvimpjobs of the runs that scripts start) it creates itself.
-- Installed by running this file whole; it may be run again at any time.

create table if not exists kvimportdef (
    ttransid           varchar(15),
    actname            varchar(15),
    textqualifier      varchar(1),
    mapinfile          varchar(1),
    headerrows         numeric(5),
    primaryfield       varchar(30),
    groupfield         varchar(30),
    fieldseperator     varchar(1),
    mapfields          varchar(2000),
    procname           varchar(100),
    bindtotstruct      varchar(1),
    stdcolumnwidth     numeric(5),
    ignorefldexception varchar(1),
    onlyappend         varchar(1),
    impprocessmode     numeric(2)
);

create table if not exists kvimportjobs (
    jobid       varchar(30),
    ttransid    varchar(15),
    actname     varchar(15),
    threadcount numeric(3),
    dbdirpath   varchar(250),
    filepath    varchar(500),
    filename    varchar(500),
    username    varchar(20),
    status      varchar(500),
    jobdate     timestamp,
    ordseq      numeric(5)
);

create table if not exists kvimpdef (
    kvimpdefname            varchar(100),
    kvimptransid            varchar(15),
    kvimptextqualifier      varchar(1),
    kvimpmapinfile          varchar(1),
    kvimpheaderrows         numeric(5),
    kvimpprimayfield        varchar(50),
    kvimpgroupfield         varchar(50),
    kvimpfieldseperator     varchar(1),
    kvimpmapfields          varchar(2000),
    kvimpthreadcount        numeric(2),
    kvimpprocname           varchar(100),
    kvimpbindtotstruct      varchar(1),
    kvimpstdcolumnwidth     numeric(5),
    kvimpignorefldexception varchar(1),
    kvimponlyappend         varchar(1),
    kvimpprocessmode        varchar(30)
);
