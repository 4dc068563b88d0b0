-- demo/sales_project.sql
--
-- The demo project's own part, run after the platform tables of sql/postgres and the
-- application properties: a customers master table, the tables of the sales order "so" and
-- of the delivery "dlv" that each of its lines makes, the counter of the order's automatic
-- document number and how files for "so" are read. scripts/demo, bench/import and the
-- acceptance tests make their project databases with it.

-- The master table of the order's customer selection.
create table customers (customername varchar(60));
insert into customers values ('Alder Trading'), ('Birch Foods'), ('Cedar Hardware'), ('Delta Textiles'),
  ('Elm Stationers'), ('Fir Pharma'), ('Gale Motors'), ('Hazel Books');
-- The sales order "so": header and lines.
create table sorder (sorderid numeric(16), sourceid numeric(16), createdby varchar(50), createdon timestamp,
  modifiedon timestamp, username varchar(50), cancel varchar(1), cancelremarks varchar(100), mapname varchar(30),
  docno varchar(100), orderno varchar(20), docdate timestamp, customer varchar(60), status varchar(10),
  totamount numeric(15,2));
create table sorderdtl (sorderdtlid numeric(16), sorderid numeric(16), sorderdtlrow numeric(5),
  item varchar(30), qty numeric(12,3), rate numeric(12,2), amount numeric(15,2));
-- The delivery "dlv" that each order line makes.
create table dlv (dlvid numeric(16), sourceid numeric(16), createdby varchar(50), createdon timestamp,
  modifiedon timestamp, username varchar(50), cancel varchar(1), cancelremarks varchar(100), mapname varchar(30),
  dlvno varchar(20), ditem varchar(30), dqty numeric(12,3), orderid numeric(16), parentid numeric(16));
create table dlvdtl (dlvdtlid numeric(16), dlvid numeric(16), dlvdtlrow numeric(5), litem varchar(30),
  lqty numeric(12,3));
create table dlvpack (dlvpackid numeric(16), dlvid numeric(16), dlvpackrow numeric(5), pkno varchar(20));
-- Each table keyed on its id, and indexed on what an import run again with onlyappend off
-- looks up order by order: the order by its primary field, the lines and the deliveries by
-- their parent's id, a delivery by the order it was made from. Without them every look-up,
-- load and update reads whole tables, and a re-run slows with each order the tables hold.
alter table sorder add primary key (sorderid);
create index sorder_docno on sorder (docno);
alter table sorderdtl add primary key (sorderdtlid);
create index sorderdtl_sorderid on sorderdtl (sorderid);
alter table dlv add primary key (dlvid);
create index dlv_sourceid on dlv (sourceid);
alter table dlvdtl add primary key (dlvdtlid);
create index dlvdtl_dlvid on dlvdtl (dlvid);
alter table dlvpack add primary key (dlvpackid);
create index dlvpack_dlvid on dlvpack (dlvid);
-- The order's automatic document number: SO/ and five digits, from 1.
insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno, noofdigits)
  values (1, 'so', 'orderno', 'SO/', '', 'T', 1, 5);
-- How files for "so" are read: a header line, one order per order number.
insert into kvimportdef (ttransid, actname, mapinfile, primaryfield, groupfield, fieldseperator, onlyappend,
  impprocessmode) values ('so', 'imp', 't', 'docno', 'docno', ',', 't', 1);
