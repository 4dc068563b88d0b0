-- sql/postgres/sequence_tables.sql
--
-- The counters of automatic document numbers.
--
--   sequence       one row per automatic-number field and prefix of a transaction type;
--                  "lastno" is the next number to give, "activesequence" 'T' marks the
--                  counter in use, rows made on demand for a prefix taken from a form
--                  field say "~dynamic prefix"
--   usersequence   a user's own choice of prefix per transaction type and field
--
-- One counter per (transtype, fieldname, prefix, prefixfield), whatever the case: two
-- sessions creating the counter of a new prefix at once meet this key, and the second
-- reads the row the first made.
-- Installed by running this file whole; it may be run again at any time.

create table if not exists sequence (
    sequenceid     numeric(20) primary key,
    transtype      varchar(30) not null,
    fieldname      varchar(30) not null,
    prefix         varchar(30) not null default '',
    prefixfield    varchar(200) not null default '',
    activesequence varchar(1) not null default 'F',
    description    varchar(100),
    lastno         numeric(15) not null default 1,
    noofdigits     numeric(3) not null default 0
);

create unique index if not exists sequence_unique_counter
    on sequence (lower(transtype), lower(fieldname), lower(prefix), lower(prefixfield));

create table if not exists usersequence (
    transtype varchar(30) not null,
    fieldname varchar(30) not null,
    uname     varchar(50) not null,
    prefix    varchar(30) not null default ''
);
