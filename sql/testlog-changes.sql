-- Keeps box_version and box_change (testlog.sql) up to date, whoever writes:
-- the program at every station, the test stations recording serial numbers,
-- an administrator by hand. Load after testlog.sql; loading it again replaces
-- everything in it (bench/gen drops the triggers while it fills the tables in
-- bulk and loads this file afterwards).
--
-- Each change of a box takes the box's next version inside the writing
-- transaction. The version row stays locked until that transaction ends, so the
-- writers of one box take their turns and a reader never sees version n + 1
-- committed while n is still to come; writers of different boxes never wait
-- for each other. A booking and a new serial number of the same device take
-- turns on the device's row (LockDevice) before either looks at the other's
-- table: a serial number committed first is in the rows the booking's editor
-- reads, and one that comes second finds the box entry (a locking read sees
-- what was committed) and is noted under that box.

DELIMITER //

CREATE OR REPLACE PROCEDURE NoteBoxChange(IN box INT, IN dev INT, IN delta INT)
MODIFIES SQL DATA
BEGIN
    DECLARE v BIGINT;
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

CREATE OR REPLACE PROCEDURE LockDevice(IN dev INT)
READS SQL DATA
BEGIN
    DECLARE found INT;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET found = NULL;
    SELECT ID INTO found FROM device WHERE ID = dev FOR UPDATE;
END //

CREATE OR REPLACE PROCEDURE NoteSerialNumberChange(IN dev INT)
MODIFIES SQL DATA
BEGIN
    CALL LockDevice(dev);
    FOR entry IN (SELECT BoxID FROM device_box WHERE DevID = dev LOCK IN SHARE MODE) DO
        CALL NoteBoxChange(entry.BoxID, dev, 0);
    END FOR;
END //

CREATE OR REPLACE TRIGGER device_box_before_insert BEFORE INSERT ON device_box FOR EACH ROW
    CALL LockDevice(NEW.DevID) //

CREATE OR REPLACE TRIGGER device_box_after_insert AFTER INSERT ON device_box FOR EACH ROW
    CALL NoteBoxChange(NEW.BoxID, NEW.DevID, 1) //

CREATE OR REPLACE TRIGGER device_box_after_delete AFTER DELETE ON device_box FOR EACH ROW
    CALL NoteBoxChange(OLD.BoxID, OLD.DevID, -1) //

CREATE OR REPLACE TRIGGER device_box_after_update AFTER UPDATE ON device_box FOR EACH ROW
BEGIN
    CALL NoteBoxChange(OLD.BoxID, OLD.DevID, -1);
    CALL NoteBoxChange(NEW.BoxID, NEW.DevID, 1);
END //

CREATE OR REPLACE TRIGGER device_serialnumber_after_insert
    AFTER INSERT ON device_serialnumber FOR EACH ROW
    CALL NoteSerialNumberChange(NEW.DeviceID) //

CREATE OR REPLACE TRIGGER device_serialnumber_after_delete
    AFTER DELETE ON device_serialnumber FOR EACH ROW
    CALL NoteSerialNumberChange(OLD.DeviceID) //

CREATE OR REPLACE TRIGGER device_serialnumber_after_update
    AFTER UPDATE ON device_serialnumber FOR EACH ROW
BEGIN
    CALL NoteSerialNumberChange(OLD.DeviceID);
    IF NEW.DeviceID <> OLD.DeviceID THEN
        CALL NoteSerialNumberChange(NEW.DeviceID);
    END IF;
END //

DELIMITER ;
