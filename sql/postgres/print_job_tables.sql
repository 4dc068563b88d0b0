-- sql/postgres/print_job_tables.sql
--
-- The queue of print jobs. The platform queues the items; the bulk-print job of the
-- action engine prints every due one and writes its outcome back.
--
--   kvprinting    one row per queued item: either one transaction (transid, recordid)
--                 printed with a print form, its output named by filename, or one run
--                 (jobid) of a named job (jobname) with its parameters ("~"-separated
--                 name=value pairs); status 'inqueue' or 'inprogress' while due, then
--                 'InProgress', 'Completed' or 'Error-' and the error; enddatetime is
--                 when the final status was written; source says how a row that an
--                 item's SQL returns is printed ('a' Word print form, 'f' report template)
--   kvprintjobs   one row per named job: the report whose SQL selects the rows to print
--                 and the print form or report templates to print them with
--
-- The first seven columns of kvprinting are those the platform's own table has. A job
-- id is the stem of an output file name; a job's parameters are as long as a report's.
-- Installed by running this file whole; it may be run again at any time.

create table if not exists kvprinting (
    transid         varchar(10),
    recordid        numeric(15),
    printfilename   varchar(250),
    filepath        varchar(100),
    filename        varchar(100),
    status          varchar(100),
    source          varchar(1),
    jobname         varchar(100),
    jobid           varchar(100),
    paramsnamevalue varchar(4000),
    enddatetime     timestamp
);

create table if not exists kvprintjobs (
    jobname       varchar(100),
    iviewname     varchar(15),
    printfilename varchar(250)
);
