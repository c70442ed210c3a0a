-- The ten migrated tables as a stricter back office keeps them: every text column is
-- NOT NULL DEFAULT '', numbers and dates are typed and may be NULL. The same text serves
-- every test database, {timestamp} standing for its date-and-time type. Statements are
-- separated by semicolons at line ends.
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
CREATE TABLE caipu (
  cname varchar(50) NOT NULL DEFAULT '',
  ccode varchar(10) NOT NULL PRIMARY KEY,
  cpinyin varchar(20) NOT NULL DEFAULT '',
  isusable varchar(1) NOT NULL DEFAULT '',
  menutype varchar(4) NOT NULL DEFAULT '',
  sapor varchar(4) NOT NULL DEFAULT '',
  stattype varchar(4) NOT NULL DEFAULT '',
  price numeric(10,2),
  isrebate varchar(2) NOT NULL DEFAULT '',
  weight numeric(10,2),
  unit varchar(10) NOT NULL DEFAULT '',
  datelastedit varchar(100) NOT NULL DEFAULT ''
);
CREATE TABLE codetable (
  mytype integer NOT NULL,
  mycode varchar(10) NOT NULL DEFAULT '',
  mydesc varchar(50) NOT NULL DEFAULT '',
  PRIMARY KEY (mytype, mycode)
);
CREATE TABLE dicttype (
  dicttype varchar(10) NOT NULL PRIMARY KEY,
  dicttypedesc varchar(50) NOT NULL DEFAULT ''
);
CREATE TABLE lotcate (
  cateno varchar(10) NOT NULL DEFAULT '',
  ccode varchar(10) NOT NULL DEFAULT '',
  cnum integer,
  PRIMARY KEY (cateno, ccode)
);
CREATE TABLE operator (
  op_code varchar(10) NOT NULL PRIMARY KEY,
  op_name varchar(20) NOT NULL DEFAULT '',
  op_pass varchar(32) NOT NULL DEFAULT '',
  sex varchar(1) NOT NULL DEFAULT '',
  workstart {timestamp},
  address varchar(100) NOT NULL DEFAULT '',
  personid varchar(20) NOT NULL DEFAULT '',
  optype varchar(2) NOT NULL DEFAULT '',
  isuse varchar(1) NOT NULL DEFAULT '',
  comment text NOT NULL DEFAULT ''
);
CREATE TABLE opright (
  optype varchar(2) NOT NULL DEFAULT '',
  moduleno varchar(2) NOT NULL DEFAULT '',
  haveright smallint,
  PRIMARY KEY (optype, moduleno)
);
CREATE TABLE options (
  optionvalue varchar(10) NOT NULL DEFAULT ''
);
CREATE TABLE otherpara (
  dicttype varchar(10) NOT NULL DEFAULT '',
  sortno integer,
  itemno varchar(30) NOT NULL DEFAULT '',
  itemdesc varchar(50) NOT NULL DEFAULT '',
  itemvalue varchar(255) NOT NULL DEFAULT '',
  flag varchar(1) NOT NULL DEFAULT '',
  columnorder integer,
  PRIMARY KEY (dicttype, itemno)
);
CREATE TABLE syspara (
  paratypecode varchar(20) NOT NULL DEFAULT '',
  paracode varchar(10) NOT NULL DEFAULT '',
  paradesc varchar(50) NOT NULL DEFAULT '',
  usedornot varchar(1) NOT NULL DEFAULT '',
  ext00 varchar(50) NOT NULL DEFAULT '',
  ext01 varchar(50) NOT NULL DEFAULT '',
  ext02 varchar(50) NOT NULL DEFAULT '',
  ext03 varchar(50) NOT NULL DEFAULT '',
  ext04 varchar(50) NOT NULL DEFAULT '',
  PRIMARY KEY (paratypecode, paracode)
);
CREATE TABLE tableno (
  tableno varchar(10) NOT NULL PRIMARY KEY,
  tablename varchar(50) NOT NULL DEFAULT '',
  tabletype integer,
  tablestate integer,
  accountno varchar(20) NOT NULL DEFAULT '',
  seatnum integer,
  waitercode varchar(10) NOT NULL DEFAULT '',
  settletime {timestamp},
  guest varchar(50) NOT NULL DEFAULT ''
);
