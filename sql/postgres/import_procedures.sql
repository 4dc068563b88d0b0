-- sql/postgres/import_procedures.sql
--
-- The two routines the import runner and the bulk posting call in the project database.
--
--   staging table --pr_executescript_thread_new--> every row's worker number '0'..'n-1'
--   script table  --pr_executescript_new-------->  its statements run in load order, all or nothing
--
-- Both are functions returning void, not procedures: the client calls them by an unquoted,
-- upper-cased name with every input sent as text, as
--     select PR_EXECUTESCRIPT_NEW('...')   or   select * from PR_EXECUTESCRIPT_NEW('...')
-- (CALL does not reach a function). A function runs inside the caller's statement, so the
-- caller's transaction and savepoints stay in charge: a failure leaves nothing behind.
--
-- Table, column and group names arrive as the runner spells them; the runner creates its
-- tables unquoted, so PostgreSQL has folded them to lower case. Each name is lower-cased and
-- quoted with format('%I'), so a name is only ever a name, never a piece of SQL.
-- Installed by running this file whole; it may be run again at any time.

-- Deals the rows of a staging table out to `threadcount` workers: all rows with one value of
-- `groupfield` (nulls are one group too) get the same worker number in `threadcol`, and the
-- groups are spread round-robin in the order of their values, so the workers get an even
-- share of groups.
--
-- The runner deals the rows of its own staging table while it loads them, by this very
-- rule, and marks the table with a comment naming the group field and the worker count:
-- a table so marked for these inputs already holds the numbers, and rewriting every row
-- would only cost time. The mark then says ", kept", which tells the runner that its
-- numbers stand and need no second look (a project's own routine would not say so).
--
-- Only the distinct values are ranked; every row then finds its group's number by a hash
-- join on the value while the table is read in its physical order. Ranking every row and
-- joining the table to itself on ctid would sort the whole table and update its rows in a
-- random order, which costs more than the update itself. Equality never
-- matches a null, so the null group, which ranks last, gets its number in a second pass.
-- The extra working memory keeps the distinct values' hash and sort out of temporary files;
-- the function's own setting ends with it.
create or replace function pr_executescript_thread_new(
    tablename text, threadcol text, groupfield text, threadcount text)
returns void
language plpgsql
set work_mem = '64MB'
as $$
declare
    workers   integer;
    nullgroup bigint;
    dealt     text;
begin
    begin
        workers := btrim(threadcount)::integer;
    exception when others then
        workers := null;
    end;
    if workers is null or workers < 1 then
        raise exception 'pr_executescript_thread_new: thread count "%" is not a whole number above 0',
            threadcount using errcode = '22023';
    end if;

    dealt := format('%s dealt by %s to %s workers', lower(threadcol), lower(groupfield), workers);
    if obj_description(to_regclass(format('%I', lower(tablename))), 'pg_class') = dealt then
        execute format('comment on table %I is %L', lower(tablename), dealt || ', kept');
        return;
    end if;

    execute format(
        'with groups as materialized ('
        '    select g, row_number() over (order by g) - 1 as n from (select distinct %3$I as g from %1$I) as d),'
        ' numbered as ('
        '    update %1$I as t set %2$I = (s.n %% %4$s)::text from groups as s where t.%3$I = s.g)'
        ' select n from groups where g is null',
        lower(tablename), lower(threadcol), lower(groupfield), workers)
        into nullgroup;
    if nullgroup is not null then
        execute format('update %1$I set %2$I = (%3$s %% %4$s)::text where %5$I is null',
                       lower(tablename), lower(threadcol), nullgroup, workers, lower(groupfield));
    end if;
end;
$$;

-- Runs the statements held in the one-column script table `scriptname`, one statement a row,
-- in the order they were loaded: by the column "psqlno" when the table has it, else in the
-- table's physical order (a table filled once by COPY keeps its rows in load order). Blank
-- rows are passed over. The first failing statement stops the run and undoes every statement
-- before it; the error names the statement's ordinal (its "psqlno", or its 1-based position)
-- and carries the database's own message and error code.
create or replace function pr_executescript_new(scriptname text)
returns void
language plpgsql
as $$
declare
    tablename   text := lower(scriptname);
    script      regclass := to_regclass(format('%I', lower(scriptname)));
    textcolumn  text;
    textcolumns integer;
    has_ordinal boolean;
    ordinal     bigint;
    statement   text;
    failcode    text;
    failmessage text;
begin
    if script is null then
        raise exception 'pr_executescript_new: script table % does not exist', tablename
            using errcode = '42P01';
    end if;

    select min(a.attname) filter (where a.attname <> 'psqlno'),
           count(*) filter (where a.attname <> 'psqlno'),
           bool_or(a.attname = 'psqlno')
      into textcolumn, textcolumns, has_ordinal
      from pg_attribute a
     where a.attrelid = script and a.attnum > 0 and not a.attisdropped;
    if textcolumns <> 1 then
        raise exception 'pr_executescript_new: script table % must hold one statement column', tablename
            using errcode = '42P16';
    end if;

    begin
        for ordinal, statement in execute
            case when has_ordinal
                 then format('select psqlno::bigint, %I::text from %s order by psqlno nulls last, ctid',
                             textcolumn, script)
                 else format('select row_number() over (order by ctid), %I::text from %s order by ctid',
                             textcolumn, script)
            end
        loop
            if coalesce(btrim(statement, E' \t\r\n'), '') <> '' then
                execute statement;
            end if;
        end loop;
    exception when others then
        get stacked diagnostics failcode = returned_sqlstate, failmessage = message_text;
        raise exception 'pr_executescript_new: statement % of script % failed: %',
            ordinal, tablename, failmessage
            using errcode = failcode, detail = left(statement, 1000);
    end;
end;
$$;
