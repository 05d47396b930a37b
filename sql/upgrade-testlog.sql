-- Brings a test-log database (testlog.sql, or the plant's own with data) to
-- the program's full schema. Run it with scripts/upgrade-db; it may be run
-- again at any time and then changes nothing that is in place already.
--
-- Order: the check that no device is in two boxes, the unique key that holds
-- that rule from then on, the program's tables, the routines and triggers that
-- keep the change log and the history, and last the marker rows that say the
-- change log and the history are complete. The program follows a box's
-- changes only when it finds that marker with its own version; anything short
-- of it (a run stopped half-way, tables restored without their triggers)
-- makes it load lists in full.
--
-- Nothing here touches a table the test stations write except device_box's
-- key: no trigger, no lock inside anyone else's transaction. The triggers sit
-- on device_box and box, which only the program writes.
--
-- Every change of a table's definition waits for the table's metadata lock,
-- which an open transaction on the table holds, and every later write to that
-- table queues behind the waiting change. The wait is bounded: @pellix_lock_wait
-- seconds (scripts/upgrade-db sets it), 5 when not set; after it the upgrade
-- stops with "Lock wait timeout exceeded" and can simply be run again.
SET SESSION lock_wait_timeout = CAST(COALESCE(@pellix_lock_wait, 5) AS UNSIGNED);

-- Devices found in more than one box: listed, and the upgrade stops before it
-- adds the key. Nothing of the data is changed here or anywhere below.
SELECT DevID AS `device in more than one box`,
       GROUP_CONCAT(BoxID ORDER BY BoxID SEPARATOR ', ') AS `boxes`
FROM device_box GROUP BY DevID HAVING COUNT(*) > 1 ORDER BY DevID;

DELIMITER //
BEGIN NOT ATOMIC
    IF EXISTS (SELECT 1 FROM device_box GROUP BY DevID HAVING COUNT(*) > 1) THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT =
            'Geräte in mehr als einer Kiste (Liste oben): bitte je Gerät die falschen Einträge in device_box entfernen und das Upgrade erneut starten. Es wurde nichts geändert.';
    END IF;
END //
DELIMITER ;

-- One box per device, held by the database too: two stations booking the same
-- device at once cannot both insert, on one server and across a cluster.
ALTER TABLE device_box ADD UNIQUE KEY IF NOT EXISTS ux_device_box_DevID (DevID);

-- One row per serial number that a station registered on its first scan,
-- with the device it got: the stations' guard against registering one new
-- number twice. Its key makes two registrations of one number collide, on
-- one server (duplicate key) and across the nodes of a cluster
-- (certification at commit).
CREATE TABLE IF NOT EXISTS serialnumber_registration (
    SerialNumber VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
    DeviceID INT NOT NULL,
    PRIMARY KEY (SerialNumber)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- What changed in each box's list: every entry that came into or left a box,
-- numbered per box in the order the changes were committed (the triggers
-- below keep both tables; nobody else writes them). The box editor reads what
-- came after the version it shows instead of reloading the whole list after
-- every scan. Epoch is new whenever a box's numbering starts again (a first
-- change, or after the tables were emptied), so an editor never mistakes a new
-- count for its old one.
CREATE TABLE IF NOT EXISTS box_version (
    BoxID INT NOT NULL,
    Epoch BIGINT UNSIGNED NOT NULL,
    Version BIGINT NOT NULL,
    PRIMARY KEY (BoxID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Delta: 1 the device came into the box, -1 it left.
CREATE TABLE IF NOT EXISTS box_change (
    BoxID INT NOT NULL,
    Version BIGINT NOT NULL,
    DevID INT NOT NULL,
    Delta TINYINT NOT NULL,
    PRIMARY KEY (BoxID, Version)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Who packed which device into which box, when and where: one row per change
-- of a box's list (Action 'gebucht' or 'entfernt') and per new box ('Kiste
-- angelegt'), written in the changing statement itself, so that no change
-- stays without its row and no row without its change. CreationDate is the
-- server's clock. Station (the computer's name, as the KHK file names it),
-- OsUser and ProgramVersion come from the program; Way says how the change
-- came about ('Scan', 'Registrierung' for a new number's first booking,
-- 'Von - Bis', 'Eintrag Löschen', 'Neue Kiste', and 'außerhalb Pellix' for a
-- change made by hand, whose DbUser then tells who made it). SerialNumber is
-- the number the station showed. Only the program's triggers write this table.
CREATE TABLE IF NOT EXISTS box_history (
    ID BIGINT NOT NULL AUTO_INCREMENT,
    CreationDate DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
    Action VARCHAR(20) CHARACTER SET utf8mb4 NOT NULL,
    BoxID INT NULL,
    DevID INT NULL,
    SerialNumber VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
    Station VARCHAR(64) CHARACTER SET utf8mb4 NULL,
    OsUser VARCHAR(128) CHARACTER SET utf8mb4 NULL,
    ProgramVersion VARCHAR(32) CHARACTER SET utf8mb4 NULL,
    Way VARCHAR(32) CHARACTER SET utf8mb4 NOT NULL,
    DbUser VARCHAR(160) CHARACTER SET utf8mb4 NULL,
    PRIMARY KEY (ID),
    KEY ix_box_history_DevID (DevID, ID),
    KEY ix_box_history_BoxID (BoxID, ID),
    KEY ix_box_history_SerialNumber (SerialNumber, ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- What of the program's schema is complete, and in which version.
CREATE TABLE IF NOT EXISTS pellix_schema (
    Item VARCHAR(32) NOT NULL,
    Version INT NOT NULL,
    PRIMARY KEY (Item)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- An earlier layout also noted the serial numbers that the test stations
-- record, by triggers on device_serialnumber that locked rows inside the
-- stations' transactions. They go; the box editor reads such serial numbers
-- when its list is loaded in full (the box opened, "Eintrag hinzufügen").
DROP TRIGGER IF EXISTS device_serialnumber_after_insert;
DROP TRIGGER IF EXISTS device_serialnumber_after_delete;
DROP TRIGGER IF EXISTS device_serialnumber_after_update;
DROP PROCEDURE IF EXISTS NoteSerialNumberChange;

DELIMITER //

-- Each change of a box takes the box's next version inside the writing
-- transaction (only the program writes device_box). The version row stays
-- locked until that transaction ends, so the writers of one box take their
-- turns and a reader never sees version n + 1 committed while n is still to
-- come; writers of different boxes never wait for each other. With a table of
-- the log missing (restored without it) nothing is noted and the write goes
-- through: the editors, finding no complete log, load their lists in full.
CREATE OR REPLACE PROCEDURE NoteBoxChange(IN box INT, IN dev INT, IN delta INT)
MODIFIES SQL DATA
BEGIN
    DECLARE v BIGINT;
    DECLARE EXIT HANDLER FOR SQLSTATE '42S02' BEGIN END;
    INSERT INTO box_version (BoxID, Epoch, Version) VALUES (box, UUID_SHORT(), 1)
        ON DUPLICATE KEY UPDATE Version = Version + 1;
    SELECT Version INTO v FROM box_version WHERE BoxID = box;
    IF v = 1 THEN
        -- A numbering of its own starts (the box's first change, or its
        -- version row was deleted to start anew): older changes go.
        DELETE FROM box_change WHERE BoxID = box;
    END IF;
    INSERT INTO box_change (BoxID, Version, DevID, Delta) VALUES (box, v, dev, delta);
END //

-- On a node of a Galera cluster only (wsrep_on): a booking takes the device's
-- row before its box entry, so that the bookings of one device on one node
-- take their turns there instead of inside the insert, on each other's new
-- entry (the unique key's check); the node's applier of the other nodes'
-- bookings would otherwise have to wait for them too, and with it the whole
-- cluster (seen as commits waiting for certification and reads waiting for
-- the node to catch up, for up to half a minute). Only the program writes
-- device_box, so only its bookings take the lock; on one server nothing is
-- locked.
CREATE OR REPLACE PROCEDURE LockDevice(IN dev INT)
READS SQL DATA
BEGIN
    DECLARE found INT;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET found = NULL;
    IF @@wsrep_on THEN
        SELECT ID INTO found FROM device WHERE ID = dev FOR UPDATE;
    END IF;
END //

-- One row of the box history, in the statement that made the change. What
-- only the program knows it hands over in user variables of its session, set
-- right before each of its changes: @pellix_way, @pellix_sernrs (the serial
-- number the station showed, as a JSON object keyed by device), @pellix_station,
-- @pellix_osuser, @pellix_version. A change without them was made outside the
-- program; then only the database account (USER(), never the definer) tells
-- who. Reads no table: a read here would lock inside the writer's transaction.
-- With the history table missing nothing is recorded and the change goes
-- through; any other failure fails the change with its row.
CREATE OR REPLACE PROCEDURE NoteBoxHistory(IN action VARCHAR(20), IN box INT, IN dev INT)
MODIFIES SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLSTATE '42S02' BEGIN END;
    IF @pellix_way IS NULL THEN
        INSERT INTO box_history (Action, BoxID, DevID, Way, DbUser)
            VALUES (action, box, dev, 'außerhalb Pellix', LEFT(USER(), 160));
    ELSE
        INSERT INTO box_history (Action, BoxID, DevID, SerialNumber, Station, OsUser,
                                 ProgramVersion, Way, DbUser)
            VALUES (action, box, dev,
                    LEFT(JSON_VALUE(@pellix_sernrs, CONCAT('$."', dev, '"')), 64),
                    LEFT(@pellix_station, 64), LEFT(@pellix_osuser, 128),
                    LEFT(@pellix_version, 32), LEFT(@pellix_way, 32), LEFT(USER(), 160));
    END IF;
END //

CREATE OR REPLACE TRIGGER device_box_before_insert BEFORE INSERT ON device_box FOR EACH ROW
    CALL LockDevice(NEW.DevID) //

CREATE OR REPLACE TRIGGER device_box_after_insert AFTER INSERT ON device_box FOR EACH ROW
BEGIN
    CALL NoteBoxChange(NEW.BoxID, NEW.DevID, 1);
    CALL NoteBoxHistory('gebucht', NEW.BoxID, NEW.DevID);
END //

CREATE OR REPLACE TRIGGER device_box_after_delete AFTER DELETE ON device_box FOR EACH ROW
BEGIN
    CALL NoteBoxChange(OLD.BoxID, OLD.DevID, -1);
    CALL NoteBoxHistory('entfernt', OLD.BoxID, OLD.DevID);
END //

-- Only a change by hand updates an entry: a move is the device leaving one
-- box and coming into the other.
CREATE OR REPLACE TRIGGER device_box_after_update AFTER UPDATE ON device_box FOR EACH ROW
BEGIN
    CALL NoteBoxChange(OLD.BoxID, OLD.DevID, -1);
    CALL NoteBoxChange(NEW.BoxID, NEW.DevID, 1);
    IF NOT (OLD.BoxID <=> NEW.BoxID AND OLD.DevID <=> NEW.DevID) THEN
        CALL NoteBoxHistory('entfernt', OLD.BoxID, OLD.DevID);
        CALL NoteBoxHistory('gebucht', NEW.BoxID, NEW.DevID);
    END IF;
END //

-- Only the program creates boxes (CreateBox).
CREATE OR REPLACE TRIGGER box_after_insert AFTER INSERT ON box FOR EACH ROW
    CALL NoteBoxHistory('Kiste angelegt', NEW.BoxID, NULL) //

DELIMITER ;

-- Last: the change log is complete. The program's own version of it is 2 (1
-- was the layout with the serial-number triggers).
INSERT INTO pellix_schema (Item, Version) VALUES ('change log', 2)
    ON DUPLICATE KEY UPDATE Version = VALUES(Version);

-- Last of all: the history is written with every change. The program hands
-- its part of a row over only where it finds this marker.
INSERT INTO pellix_schema (Item, Version) VALUES ('history', 1)
    ON DUPLICATE KEY UPDATE Version = VALUES(Version);

SELECT 'Upgrade abgeschlossen: Schlüssel, Tabellen, Trigger und Markierung sind eingerichtet.'
    AS `result`;
