-- sql/postgres/structure_tables.sql
--
-- The tables that hold the stored definitions of a project: each definition is rows
-- 1..n of one name (per user and form where the table has those columns), each row one
-- piece of "props". "tstructs" keeps the compressed form, so its "props" is bytea;
-- every other table keeps the XML text. "prints" holds the print templates.
--
--   tstructs, iviews, kvpages, lviews, printprops, pdfprops, kvcustomviews, prints
--   (the application properties, "kvprops", come with connect_objects.sql)
--
-- The stamp columns hold date texts of the session's format. Installed by running this
-- file whole; it may be run again at any time.

create table if not exists tstructs (
    name varchar(15), caption varchar(50), props bytea, blobno numeric(3), workflow varchar(10),
    createdon varchar(25), createdby varchar(25), importedon varchar(25), importedby varchar(25),
    updatedon varchar(25), updatedby varchar(25), readonly varchar(1), updusername varchar(25),
    primary key (name, blobno));

create table if not exists iviews (
    name varchar(15), caption varchar(50), props text, blobno numeric(3),
    createdon varchar(25), createdby varchar(25), importedon varchar(25), importedby varchar(25),
    updatedon varchar(25), updatedby varchar(25), readonly varchar(1), updusername varchar(25),
    primary key (name, blobno));

create table if not exists kvpages (
    name varchar(15), caption varchar(50), props text, blobno numeric(3),
    img varchar(50), visible char(1), type char(1), parent varchar(15), ordno numeric(3), levelno numeric(3),
    pagetype varchar(15),
    createdon varchar(25), createdby varchar(25), importedon varchar(25), importedby varchar(25),
    updatedon varchar(25), updatedby varchar(25), readonly varchar(1), updusername varchar(25),
    primary key (name, blobno));

create table if not exists lviews (
    name varchar(15), caption varchar(50), username varchar(30), transid varchar(5), props text, blobno numeric(3),
    createdon varchar(25), createdby varchar(25), importedon varchar(25), importedby varchar(25),
    updatedon varchar(25), updatedby varchar(25), readonly varchar(1), updusername varchar(25),
    primary key (name, username, blobno));

create table if not exists printprops (
    name varchar(25), caption varchar(25), blobno numeric(3), props text,
    createdon varchar(25), createdby varchar(25), importedon varchar(25), importedby varchar(25),
    updatedon varchar(25), updatedby varchar(25), readonly varchar(1), updusername varchar(25));

create table if not exists pdfprops (
    name varchar(50), caption varchar(50), blobno numeric(2), props text, transid varchar(5),
    createdon varchar(25), createdby varchar(25), importedon varchar(25), importedby varchar(25),
    updatedon varchar(25), updatedby varchar(25), readonly varchar(1), updusername varchar(25));

create table if not exists kvcustomviews (
    name varchar(25), caption varchar(25), username varchar(30), transid varchar(5), props text, blobno numeric(3),
    createdon varchar(25), createdby varchar(25), importedon varchar(25), importedby varchar(25),
    updatedon varchar(25), updatedby varchar(25), readonly varchar(1), updusername varchar(25));

create table if not exists prints (
    name varchar(25), caption varchar(25), sname varchar(15), template bytea, printdoctype varchar(1),
    blobno numeric(3));
