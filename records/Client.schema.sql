-- The delivered Client.mdb: an SQLite 3 database holding both tables.
-- The programs never create the file, a table or a column; the build lays an
-- empty database from this file beside the executables when none is there.
-- Date-times are ISO-8601 local text with milliseconds
-- (yyyy-mm-ddThh:nn:ss.zzz); Booleans are 0 or 1.

-- One row per room: the check-in time of its most recent new card.
-- RoomNo is indexed, not unique: nothing in the statements relies on it.
CREATE TABLE T_Room (
  RoomNo          TEXT NOT NULL,
  LastCheckInTime TEXT NOT NULL
);
CREATE INDEX IX_Room_RoomNo ON T_Room(RoomNo);

-- One row per recorded card.
CREATE TABLE T_IssueCardRecord (
  RegisterId      TEXT    NOT NULL,
  CardNo          TEXT    NOT NULL,
  RoomNo          TEXT    NOT NULL,
  CardType        INTEGER NOT NULL,
  LastCheckInTime TEXT    NOT NULL,
  CheckInTime     TEXT    NOT NULL,
  CheckOutTime    TEXT    NOT NULL,
  IsCopy          INTEGER NOT NULL CHECK (IsCopy IN (0, 1)),
  GuestName       TEXT    NOT NULL,
  OpratingTime    TEXT    NOT NULL
);
CREATE INDEX IX_IssueCardRecord_RoomNo ON T_IssueCardRecord(RoomNo);
