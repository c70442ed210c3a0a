-- The suite's eleven master tables as a demo back office keeps them. The same text serves
-- SQL Server (2016 and later), PostgreSQL and SQLite. Statements are separated by semicolons
-- at line ends.
DROP TABLE IF EXISTS caipu;
DROP TABLE IF EXISTS codetable;
DROP TABLE IF EXISTS dicttype;
DROP TABLE IF EXISTS lotcate;
DROP TABLE IF EXISTS operator;
DROP TABLE IF EXISTS opright;
DROP TABLE IF EXISTS options;
DROP TABLE IF EXISTS otherpara;
DROP TABLE IF EXISTS syspara;
DROP TABLE IF EXISTS tableno;
DROP TABLE IF EXISTS tables;
CREATE TABLE caipu (
  cname varchar(50) NOT NULL,
  ccode varchar(10) NOT NULL PRIMARY KEY,
  cpinyin varchar(20),
  isusable varchar(1),
  menutype varchar(4),
  sapor varchar(4),
  stattype varchar(4),
  price numeric(10,2),
  isrebate varchar(2),
  weight numeric(10,2),
  unit varchar(10),
  datelastedit varchar(100)
);
CREATE TABLE codetable (
  mytype integer NOT NULL,
  mycode varchar(10) NOT NULL,
  mydesc varchar(50),
  PRIMARY KEY (mytype, mycode)
);
CREATE TABLE dicttype (
  dicttype varchar(10) NOT NULL PRIMARY KEY,
  dicttypedesc varchar(50)
);
CREATE TABLE lotcate (
  cateno varchar(10) NOT NULL,
  ccode varchar(10) NOT NULL,
  cnum integer,
  PRIMARY KEY (cateno, ccode)
);
CREATE TABLE operator (
  op_code varchar(10) NOT NULL PRIMARY KEY,
  op_name varchar(20),
  op_pass varchar(32),
  sex varchar(1),
  workstart varchar(20),
  address varchar(100),
  personid varchar(20),
  optype varchar(2),
  isuse varchar(1),
  comment varchar(255)
);
CREATE TABLE opright (
  optype varchar(2) NOT NULL,
  moduleno varchar(2) NOT NULL,
  haveright smallint,
  PRIMARY KEY (optype, moduleno)
);
CREATE TABLE options (
  optionvalue varchar(10)
);
CREATE TABLE otherpara (
  dicttype varchar(10) NOT NULL,
  sortno integer,
  itemno varchar(30) NOT NULL,
  itemdesc varchar(50),
  itemvalue varchar(255),
  flag varchar(1),
  columnorder integer,
  PRIMARY KEY (dicttype, itemno)
);
CREATE TABLE syspara (
  paratypecode varchar(20) NOT NULL,
  paracode varchar(10) NOT NULL,
  paradesc varchar(50),
  usedornot varchar(1),
  ext00 varchar(50),
  ext01 varchar(50),
  ext02 varchar(50),
  ext03 varchar(50),
  ext04 varchar(50),
  PRIMARY KEY (paratypecode, paracode)
);
CREATE TABLE tableno (
  tableno varchar(10) NOT NULL PRIMARY KEY,
  tablename varchar(50),
  tabletype integer,
  tablestate integer,
  accountno varchar(20),
  seatnum integer,
  waitercode varchar(10),
  settletime varchar(20),
  guest varchar(50)
);
CREATE TABLE tables (
  tablename varchar(30) NOT NULL PRIMARY KEY,
  tabledesc varchar(50)
);
